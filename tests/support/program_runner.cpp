/*
 * Starts a program as a child process, feeds it input through a pipe and collects both output
 * streams and the exit status. run_ledrino passes the path built in as LEDRINO_BINARY to
 * run_program. There the child moves to cwd and replaces itself with the program, while the parent
 * writes the input, reads until both outputs end and only then reaps the child. TempDir ties a
 * folder's lifetime to an object.
 */
#include "support/program_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <stdexcept>

#ifndef LEDRINO_BINARY
#error "LEDRINO_BINARY must name the program under test"
#endif

namespace ledrino::testing {

std::filesystem::path ledrino_binary() {
    return LEDRINO_BINARY;
}

ProgramResult run_ledrino(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                          const std::string& stdin_text, const std::vector<std::string>& env) {
    return run_program(ledrino_binary(), args, cwd, stdin_text, env);
}

ProgramResult run_program(const std::filesystem::path& program,
                          const std::vector<std::string>& args, const std::filesystem::path& cwd,
                          const std::string& stdin_text, const std::vector<std::string>& env) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
    // Filled completely before any pointer is taken, since growth would move the strings that argv
    // points into.
    std::vector<std::string> argv_storage{program.string()};
    argv_storage.insert(argv_storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_storage) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        // Set before the caller's entries, so a LEDRINO_HOME in env replaces it.
        setenv("LEDRINO_HOME", (cwd / ".machine").c_str(), 1);
        for (const auto& entry : env) putenv(const_cast<char*>(entry.c_str()));
        execv(argv[0], argv.data());
        _exit(127);
    }
    // While the parent held these write ends, the reads below would never see end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // A child that exits without reading its input must not kill the test process.
    signal(SIGPIPE, SIG_IGN);
    if (!stdin_text.empty()) {
        ssize_t ignored = write(in[1], stdin_text.data(), stdin_text.size());
        (void)ignored;
    }
    close(in[1]);

    ProgramResult result;
    std::array<pollfd, 2> fds{{{out[0], POLLIN, 0}, {err[0], POLLIN, 0}}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_fds = 2;
    char buffer[65536];
    while (open_fds > 0) {
        if (poll(fds.data(), fds.size(), -1) < 0) break;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                // poll skips a negative descriptor, so the other stream can go on alone.
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by signal 9 gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

TempDir::TempDir() {
    // mkdtemp replaces the X's in place, so the string then holds the real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "ledrino-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace ledrino::testing
