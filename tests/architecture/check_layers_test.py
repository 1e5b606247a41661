#!/usr/bin/env python3
"""The layer checker on small source trees: each rule is caught, and what the
rules allow passes."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

GRAPH = {
    "domain": "",
    "seed": "ledrino_domain",
    "data": "ledrino_seed ledrino_domain SQLite::SQLite3",
    "importers": "ledrino_domain",
    "migration": "ledrino_data ledrino_importers",
    "reports": "ledrino_data ledrino_domain fmt::fmt",
    "service": "ledrino_reports ledrino_data ledrino_migration ledrino_importers",
    "cli": "ledrino_service ledrino_importers ${CMAKE_DL_LIBS}",
    "ui": "ledrino_service ledrino_reports Qt6::Widgets",
}


def make_tree(root, graph, files):
    for folder, deps in graph.items():
        os.makedirs(os.path.join(root, folder), exist_ok=True)
        with open(os.path.join(root, folder, "CMakeLists.txt"), "w") as f:
            name = "ledrino_cli_code" if folder == "cli" else f"ledrino_{folder}"
            f.write(f"# a comment ledrino_library(ledrino_x DEPS ledrino_ui)\n"
                    f"ledrino_library({name} DEPS {deps})\n")
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)


def faults_of(files, graph=GRAPH):
    with tempfile.TemporaryDirectory() as root:
        make_tree(root, graph, files)
        return check_layers.check(root)


class LayerRules(unittest.TestCase):
    def test_faults_are_found(self):
        cases = [
            # (file, content, expected fault text)
            ("domain/money.hpp", '#include "data/sqlite.hpp"\n', 'domain/money.hpp:1: includes "data/sqlite.hpp"'),
            ("data/store.cpp", '\n#include "service/ledrino_service.hpp"\n', "data/store.cpp:2: includes"),
            ("reports/x.cpp", '#include "importers/csv_reader.hpp"\n', "reports/ does not link importers/"),
            ("service/x.cpp", '#include "ui/theme.hpp"\n', "service/ does not link ui/"),
            ("service/deep/sub/x.cpp", '#include "cli/commands.hpp"\n', "service/deep/sub/x.cpp:1"),
            ("service/x.cpp", '#include "../ui/theme.hpp"\n', "service/ does not link ui/"),
            ("cli/x.cpp", '#include "ui/theme.hpp"\n', "cli/ does not link ui/"),
            ("ui/main_window.cpp", '#include "data/sqlite.hpp"\n', "front end reaches the book"),
            ("ui/journal/screen.cpp", '#include "migration/legacy_import.hpp"\n', "front end reaches"),
            ("main.cpp", '#include "data/sqlite.hpp"\n', 'main.cpp:1: includes "data/sqlite.hpp"'),
            ("service/x.cpp", 'auto v = db.query("SELECT name FROM accounts");\n', "service/x.cpp:1: SQL outside data/"),
            ("service/x.cpp", 'db.exec("PRAGMA wal_checkpoint(TRUNCATE)");\n', "SQL outside data/"),
            ("reports/x.cpp", 'const char* q =\n  "SELECT a, "\n  "b FROM t";\n', "reports/x.cpp:2: SQL outside data/"),
            ("reports/x.cpp", 'auto q = "UPDATE accounts "\n "SET name = ?";\n', "SQL outside data/"),
            ("ui/x.cpp", 'auto q = R"sql(\n  delete from entries\n)sql";\n', "ui/x.cpp:1: SQL outside data/"),
            ("service/x.cpp", 'auto q = u8"insert into t values (1)";\n', "SQL outside data/"),
            ("service/x.cpp", 'int a = 1\'000; auto q = "CREATE TABLE t (a)";\n', "SQL outside data/"),
            ("service/x.cpp", 'char c = \'"\'; auto q = "BEGIN IMMEDIATE";\n', "SQL outside data/"),
            ("cli/cmd_x.cpp", "void f(S& s) {\n  s.repo().post(e);\n}\n", "cli/cmd_x.cpp:2: calls repo()"),
            ("ui/x.cpp", "auto n = service_->db ( ).total_changes();\n", "ui/x.cpp:1: calls db()"),
            ("tools/x.cpp", "int x;\n", "tools: a folder that belongs to no layer"),
        ]
        for path, text, expected in cases:
            with self.subTest(path=path, text=text):
                faults = faults_of({path: text})
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(expected, faults[0])

    def test_allowed_code_passes(self):
        files = {
            "domain/money.hpp": '#include "domain/decimal.hpp"\n#include <string>\n',
            # Linked through data: seed may be included by service.
            "service/x.cpp": '#include "seed/country_profiles.hpp"\n#include "migration/legacy_import.hpp"\n'
                             '#include "x_local.hpp"\n'
                             '// SELECT name FROM accounts in a comment is no SQL\n'
                             '/* UPDATE accounts SET name */\n'
                             'auto m = "Sélectionnez un compte, mettez à jour la table";\n',
            "service/x_local.hpp": "#pragma once\n",
            "data/store.cpp": 'auto q = "SELECT name FROM accounts WHERE code = ?";\n',
            "cli/cmd_lot.cpp": '#include "importers/batch_reader.hpp"\n#include "service/x.hpp"\n'
                               'auto m = "Mise à jour de la table des devises";\n'
                               "s.currencies().rate_for(code); s.database_path();\n",
            "ui/home/screen.cpp": '#include "reports/ledger_reports.hpp"\n#include "ui/theme.hpp"\n'
                                  "auto d = shell.db_path(); repo_name();\n",
            "main.cpp": '#include "cli/commands.hpp"\n#include "service/data_location.hpp"\n',
        }
        self.assertEqual(faults_of(files), [])

    def test_links_must_point_down(self):
        graph = dict(GRAPH)
        graph["data"] = "ledrino_service ledrino_domain"
        graph["cli"] = "ledrino_service ledrino_ui"
        faults = faults_of({}, graph)
        self.assertEqual(sorted(faults), [
            "cli/CMakeLists.txt: ledrino_cli links ledrino_ui, which is not below it",
            "data/CMakeLists.txt: ledrino_data links ledrino_service, which is not below it",
        ])

    def test_the_allowed_folders_follow_the_links(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, GRAPH, {})
            allowed = check_layers.allowed_folders(check_layers.read_graph(root))
        self.assertEqual(allowed["service"],
                         {"service", "reports", "data", "seed", "domain", "migration", "importers"})
        self.assertEqual(allowed["cli"], {"cli", "service", "reports", "seed", "domain", "importers"})
        self.assertEqual(allowed["importers"], {"importers", "domain"})


if __name__ == "__main__":
    unittest.main()
