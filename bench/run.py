#!/usr/bin/env python3
"""Runs every benchmark scenario on generated books and prints one table.

    bench/run.py [--build build-bench] [--large] [--sizes 10000,100000]
                 [--runs N] [--work DIR] [--markdown FILE]

Each scenario is a whole process (the program as a user starts it), run once
untimed to warm the page cache, then several times: the table shows the median
wall time and the largest peak resident size (ru_maxrss of the child, what
`/usr/bin/time -f %M` prints). Each has a baseline doing the same work with a
plain tool (the sqlite3 shell, sha256sum, hledger/ledger), timed the same way.

Books are generated once per size into <work>/book-<size> and reused until the
generator is rebuilt.
"""

import argparse
import datetime
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

POST_ENTRIES = 1000  # entries posted one at a time in the posting scenario
LOT_PEAK_MIB = 150  # peak memory of a batch import, whatever its size
# Reports of a period: at most 100 ms at a million lines, growth ≤ 2× from 100 000.
PERIOD_REPORTS = ("ledrino etats", "ledrino journaux 2", "balance 2", "ledrino activite")
NOT_CARRY = "NOT (e.journal_code = 'AN' AND coalesce(e.reference, '') = 'A-NOUVEAU')"


def log(text):
    print(text, file=sys.stderr, flush=True)


class Result:
    def __init__(self, seconds, peak_kib, status, output):
        self.seconds = seconds
        self.peak_kib = peak_kib
        self.status = status
        self.output = output  # stdout of the last run, when kept


def measure(cmd, cwd, env, runs, prepare=None, keep_output=False, warmup=True, stdin_text=None):
    """Median wall time and peak memory of `runs` runs (plus one warm-up)."""
    times, peak, status, output = [], 0, 0, None
    for i in range(runs + (1 if warmup else 0)):
        if prepare:
            prepare()
        out = subprocess.PIPE if keep_output else subprocess.DEVNULL
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=out, stderr=subprocess.PIPE,
                                stdin=subprocess.PIPE if stdin_text else subprocess.DEVNULL)
        if stdin_text:
            proc.stdin.write(stdin_text.encode())
            proc.stdin.close()
        chunks = []
        if keep_output:
            # Read stdout while the child runs, then reap it with its own rusage.
            for chunk in iter(lambda: proc.stdout.read(1 << 16), b""):
                chunks.append(chunk)
        err = proc.stderr.read()
        _, wait_status, usage = os.wait4(proc.pid, 0)
        elapsed = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(wait_status)
        status = proc.returncode
        if status != 0:
            log(f"  ÉCHEC ({status}) : {' '.join(map(str, cmd))}\n  {err.decode(errors='replace')[-600:]}")
            return Result(float("nan"), usage.ru_maxrss, status, None)
        if warmup and i == 0:
            continue
        times.append(elapsed)
        peak = max(peak, usage.ru_maxrss)
        if keep_output:
            output = b"".join(chunks).decode("utf-8", errors="replace")
    return Result(statistics.median(times), peak, status, output)


# ---- formatting ---------------------------------------------------------------


def fmt_time(seconds):
    if seconds != seconds:
        return "échec"
    if seconds < 1:
        return f"{seconds * 1000:.0f} ms"
    return f"{seconds:.2f} s"


def fmt_mem(kib):
    if kib >= 1024 * 1024:
        return f"{kib / 1024 / 1024:.2f} GiB"
    return f"{kib / 1024:.0f} MiB"


def fmt_size(n):
    return f"{n:,}".replace(",", " ")


# ---- parsing the balances ----------------------------------------------------


def ledrino_balance_nets(text):
    """code → debit − credit (minor units) from `ledrino balance`."""
    nets = {}
    for line in text.splitlines():
        # "<code> <title> <debit> <credit>", amounts as 1,234.56
        fields = line.split()
        if len(fields) < 3 or not re.match(r"^\d", fields[0]):
            continue
        nets[fields[0]] = minor(fields[-2]) - minor(fields[-1])
    return {k: v for k, v in nets.items() if v != 0}


def minor(text):
    digits = re.sub(r"[^0-9,.\-]", "", text)
    if not digits:
        return 0
    negative = digits.startswith("-")
    digits = digits.lstrip("-")
    parts = re.split(r"[.,]", digits)
    if len(parts) > 1 and len(parts[-1]) == 2:
        value = int("".join(parts[:-1]) or "0") * 100 + int(parts[-1])
    else:
        value = int("".join(parts)) * 100
    return -value if negative else value


def peer_nets(text):
    """code → balance (minor units) from `hledger bal` or `ledger bal` on the export."""
    nets = {}
    for line in text.splitlines():
        m = re.match(r"^\s*(-?[\d.,]+)\s+[A-Z]{3}\s+(\d\S*)(\s|$)", line)
        if m:
            nets[m.group(2)] = minor(m.group(1))
    return {k: v for k, v in nets.items() if v != 0}


def compare(a, b):
    diff = sorted(k for k in set(a) | set(b) if a.get(k) != b.get(k))
    return diff


# ---- the scenarios -------------------------------------------------------------


def sqlite(db, sql):
    return ["sqlite3", "-readonly", str(db), sql]


def sqlite_value(db, sql):
    return subprocess.run(sqlite(db, sql), capture_output=True, text=True,
                          check=True).stdout.strip()


def write_lot(path, lines, year):
    """A batch file of `lines` rows: invoices (3 lines) and their payments (2)."""
    with open(path, "w", encoding="utf-8") as f:
        f.write("date,journal,piece,libelle,compte,debit,credit\n")
        i = written = 0
        while written < lines:
            day = f"{year}-{1 + i % 12:02d}-{1 + i % 28:02d}"
            ht = 10000 + (i * 7919) % 900000
            vat = ht * 16 // 100
            if lines - written >= 5 or lines - written == 3:
                f.write(f'{day},VTE,FAC{i},Facture n°{i},411,"{(ht + vat) // 100},{(ht + vat) % 100:02d}",\n')
                f.write(f'{day},VTE,FAC{i},Facture n°{i},701,,"{ht // 100},{ht % 100:02d}"\n')
                f.write(f'{day},VTE,FAC{i},Facture n°{i},4431,,"{vat // 100},{vat % 100:02d}"\n')
                written += 3
            if lines - written >= 2:
                f.write(f'{day},BQ,VIR{i},Règlement n°{i},521,"{(ht + vat) // 100},{(ht + vat) % 100:02d}",\n')
                f.write(f'{day},BQ,VIR{i},Règlement n°{i},411,,"{(ht + vat) // 100},{(ht + vat) % 100:02d}"\n')
                written += 2
            i += 1


class Bench:
    def __init__(self, args):
        self.args = args
        self.build = Path(args.build).resolve()
        self.bin = self.build / "bench"
        self.ledrino = self.build / "ledrino"
        self.work = Path(args.work).resolve() if args.work else self.build / "bench-work"
        self.work.mkdir(parents=True, exist_ok=True)
        self.rows = []  # (scenario, size, Result, baseline name, Result|None)
        self.notes = []
        self.checks = []
        self.tax_done = False
        # Without its file argument the command prints only its own usage line.
        probe = subprocess.run([str(self.ledrino), "export-ledger"], capture_output=True,
                               cwd=self.work, env=self.env(self.work))
        self.has_export = probe.stdout.decode(errors="replace").startswith("Usage : ledrino export-ledger")

    def env(self, folder):
        env = dict(os.environ)
        env["LEDRINO_HOME"] = str(folder / ".machine")
        env["LANG"] = env["LC_ALL"] = "C.UTF-8"
        return env

    def runs(self, size):
        if self.args.runs:
            return self.args.runs
        return 3 if size >= 1_000_000 else 5

    # -- books --

    def book(self, size):
        folder = self.work / f"book-{size}"
        summary = folder / "summary.txt"
        generator = self.bin / "bench_generate_book"
        if summary.exists() and summary.stat().st_mtime > generator.stat().st_mtime:
            text = summary.read_text()
        else:
            shutil.rmtree(folder, ignore_errors=True)
            folder.mkdir(parents=True)
            log(f"génération du livre de {fmt_size(size)} lignes…")
            proc = subprocess.run(
                [str(generator), str(folder), str(size)], capture_output=True, text=True, check=True
            )
            text = proc.stdout.strip().splitlines()[-1]
            summary.write_text(text)
            log("  " + text)
        info = dict(kv.split("=", 1) for kv in text.split())
        info["folder"] = folder
        info["db"] = folder / "ledrino_data" / "ledrino.db"
        return info

    def add(self, scenario, size, result, baseline=None, base=None):
        self.rows.append((scenario, size, result, baseline, base))
        ratio = f"{result.seconds / base.seconds:.2f}" if base and base.seconds == base.seconds else ""
        log(f"  {scenario:<44} {fmt_time(result.seconds):>10} {fmt_mem(result.peak_kib):>9}"
            f"   {baseline or '':<34} {fmt_time(base.seconds) if base else '':>10} {ratio}")

    # -- one size --

    def run_size(self, size):
        book = self.book(size)
        folder, db = book["folder"], book["db"]
        env = self.env(folder)
        runs = self.runs(size)
        led = str(self.ledrino)
        year = book["last_year"]
        busiest = book["busiest"]
        log(f"== {fmt_size(size)} lignes ({book['entries']} écritures, {book['accounts']} comptes),"
            f" {runs} mesures par scénario")

        r = measure([led, "currencies"], folder, env, runs)
        b = measure(sqlite(db, "SELECT * FROM currencies"), folder, env, runs)
        self.add("ouverture du livre (ledrino currencies)", size, r, "sqlite3 : SELECT devises", b)

        balance = measure([led, "balance"], folder, env, runs, keep_output=True)
        # NOT INDEXED: left to itself the planner walks ix_lines_account and
        # fetches every row from it, about 20 times slower than one pass over the table.
        b = measure(sqlite(db, "SELECT l.account_code, sum(l.debit), sum(l.credit)"
                               " FROM entry_lines l NOT INDEXED"
                               f" JOIN entries e ON e.id = l.entry_id WHERE {NOT_CARRY}"
                               " GROUP BY l.account_code ORDER BY 1"), folder, env, runs)
        self.add("ledrino balance", size, balance, "sqlite3 : somme par compte", b)

        self.run_periods(size, folder, db, env, runs, year)

        r = measure([led, "journaux"], folder, env, runs)
        b = measure(sqlite(db, "SELECT e.journal_code, sum(l.debit), sum(l.credit) FROM entries e"
                               " JOIN entry_lines l ON l.entry_id = e.id"
                               f" WHERE {NOT_CARRY} GROUP BY 1"), folder, env, runs)
        self.add("ledrino journaux", size, r, "sqlite3 : somme par journal", b)

        # Documents: the FEC and the journal of the last year against sqlite3
        # writing the same columns, the busiest account's ledger as PDF, the
        # trial balance as a workbook.
        fec_columns = ("SELECT e.journal_code, e.id, e.entry_date, l.account_code, a.name,"
                       " coalesce(t.name, ''), e.reference, coalesce(nullif(l.label, ''), e.description),"
                       " l.debit, l.credit, l.lettre, e.currency, e.rate"
                       " FROM entries e JOIN entry_lines l ON l.entry_id = e.id"
                       " JOIN accounts a ON a.code = l.account_code"
                       " LEFT JOIN tiers t ON t.code = l.account_code"
                       f" WHERE e.entry_date >= '{year}-01-01' AND e.entry_date <= '{year}-12-31'"
                       " ORDER BY e.entry_date, e.id, l.id")
        tab = ["sqlite3", "-readonly", "-separator", "\t", str(db), fec_columns]
        baseline = measure(tab, folder, env, runs)
        r = measure([led, "fec", year], folder, env, runs)
        self.add(f"ledrino fec {year}", size, r, "sqlite3 -separator tab des mêmes colonnes", baseline)
        r = measure([led, "imprimer", "journal", year, "bench-journal.csv"], folder, env, runs)
        self.add(f"journal {year} en CSV", size, r, "sqlite3 -separator tab des mêmes colonnes",
                 baseline)
        pdf_runs = 1 if size >= 1_000_000 else min(runs, 3)
        r = measure([led, "imprimer", "grand-livre", "--compte", busiest, "bench-gl.pdf"], folder,
                    env, pdf_runs)
        self.add(f"grand livre {busiest} en PDF ({book['busiest_lines']} lignes)", size, r)
        r = measure([led, "imprimer", "balance", year, "bench-balance.xlsx"], folder, env, runs)
        self.add(f"balance {year} en xlsx", size, r)

        r = measure([str(self.bin / "bench_ledger"), str(folder), busiest], folder, env, runs)
        b = measure(sqlite(db, "SELECT e.entry_date, e.entry_number, e.journal_code, l.label, l.debit,"
                               " l.credit, sum(l.debit - l.credit) OVER (ORDER BY e.entry_date, e.id, l.id)"
                               " FROM entry_lines l JOIN entries e ON e.id = l.entry_id"
                               f" WHERE l.account_code = '{busiest}' ORDER BY e.entry_date, e.id, l.id"),
                    folder, env, runs)
        self.add(f"grand livre {busiest} ({book['busiest_lines']} lignes)", size, r,
                 "sqlite3 : lignes + solde cumulé", b)

        r = measure([str(self.bin / "bench_verify_chain"), str(folder)], folder, env, runs)
        b = measure(["sha256sum", str(db)], folder, env, runs)
        self.add("vérification chaîne + sceaux", size, r, "sha256sum du fichier", b)
        self.target(f"vérification chaîne + sceaux à {fmt_size(size)} lignes", r, b, 2)

        self.run_backups(size, folder, db, env, min(runs, 3))
        self.run_closing(size, folder, db, env, min(runs, 3))
        if not self.tax_done:
            self.run_tax_params(runs)

        copy = self.work / "post-copy"

        def fresh_copy():
            shutil.rmtree(copy, ignore_errors=True)
            shutil.copytree(folder, copy)

        post_runs = min(runs, 3)
        r = measure([str(self.bin / "bench_post"), str(copy), str(POST_ENTRIES), "service"],
                    folder, env, post_runs, prepare=fresh_copy)
        b = measure([str(self.bin / "bench_post"), str(copy), str(POST_ENTRIES), "raw"],
                    folder, env, post_runs, prepare=fresh_copy)
        self.add(f"saisie de {POST_ENTRIES} écritures une à une", size, r,
                 "INSERT préparés, 1 transaction/écriture", b)
        shutil.rmtree(copy, ignore_errors=True)

        lot_dir = self.work / f"lot-{size}"
        lot_dir.mkdir(exist_ok=True)
        lot = lot_dir / "lot.csv"
        if not lot.exists():
            write_lot(lot, size, year)
        lot_env = self.env(lot_dir)

        def fresh_book():
            shutil.rmtree(lot_dir / "ledrino_data", ignore_errors=True)
            shutil.rmtree(lot_dir / ".machine", ignore_errors=True)
            subprocess.run([led, "currencies"], cwd=lot_dir, env=lot_env, check=True,
                           capture_output=True)

        def fresh_scratch():
            (lot_dir / "scratch.db").unlink(missing_ok=True)

        r = measure([led, "lot", "lot.csv"], lot_dir, lot_env, post_runs, prepare=fresh_book)
        b = measure(["sqlite3", "scratch.db", ".import --csv lot.csv scratch"], lot_dir, lot_env,
                    post_runs, prepare=fresh_scratch)
        self.add(f"ledrino lot ({fmt_size(size)} lignes, livre neuf)", size, r, "sqlite3 .import", b)
        self.target(f"ledrino lot de {fmt_size(size)} lignes", r, b, 4, LOT_PEAK_MIB)
        fresh_book()
        preview = measure([led, "lot", "lot.csv", "--apercu"], lot_dir, lot_env, post_runs)
        self.add(f"ledrino lot --apercu ({fmt_size(size)} lignes)", size, preview)
        self.target(f"ledrino lot --apercu de {fmt_size(size)} lignes", preview, None, None,
                    LOT_PEAK_MIB)
        shutil.rmtree(lot_dir / "ledrino_data", ignore_errors=True)
        fresh_scratch()

        peers = {}
        if self.has_export:
            journal = folder / "export.journal"

            def no_journal():
                journal.unlink(missing_ok=True)

            r = measure([led, "export-ledger", str(journal)], folder, env, runs, prepare=no_journal)
            b = measure(["sqlite3", "-readonly", "-csv", str(db),
                         "SELECT e.entry_date, e.entry_number, e.reference, e.description,"
                         " l.account_code, l.label, l.debit, l.credit FROM entries e"
                         f" JOIN entry_lines l ON l.entry_id = e.id WHERE {NOT_CARRY}"
                         " ORDER BY e.entry_date, e.id, l.id"], folder, env, runs)
            self.add("ledrino export-ledger", size, r, "sqlite3 -csv des mêmes lignes", b)
            if journal.exists():
                peer_runs = 1 if size >= 1_000_000 else min(runs, 3)
                for tool in ("hledger", "ledger"):
                    peers[tool] = measure([tool, "-f", str(journal), "bal"], folder, env, peer_runs,
                                          keep_output=True, warmup=size < 1_000_000)
                    self.add(f"{tool} -f export.journal bal", size, peers[tool])
                ok = {t: p for t, p in peers.items() if p.status == 0}
                if ok:
                    tool = min(ok, key=lambda t: ok[t].seconds)
                    self.add("ledrino balance (face au pair)", size, balance,
                             f"{tool} bal (le plus rapide)", ok[tool])
                    self.peer_speedup(size, balance, tool, ok[tool])
                    self.check_totals(size, balance, ok)
        else:
            self.notes.append(f"{fmt_size(size)} lignes : ledrino export-ledger absent, "
                              "export et pairs non mesurés")

    def run_invoices(self):
        """`ledrino factures` on a book of 100 000 invoices of five lines, against sqlite3
        reading the same rows; then the in-process figures of bench_invoices (issuing
        10 000 invoices against posting their entries, the list, a PDF of 200 lines)."""
        program = self.bin / "bench_invoices"
        if not program.exists():
            self.notes.append("bench_invoices absent : facturation non mesurée")
            return
        count = 100_000
        folder = self.work / f"factures-{count}"
        env = self.env(folder)
        db = folder / "ledrino_data" / "ledrino.db"
        if not db.exists() or db.stat().st_mtime < program.stat().st_mtime:
            shutil.rmtree(folder, ignore_errors=True)
            folder.mkdir(parents=True)
            log(f"livre de {fmt_size(count)} factures…")
            subprocess.run([str(program), "fill", str(folder), str(count)], cwd=folder, env=env,
                           check=True, capture_output=True)
        runs = min(self.args.runs or 5, 5)
        r = measure([str(self.bin.parent / "ledrino"), "factures"], folder, env, runs)
        b = measure(["sqlite3", "-readonly", str(db),
                     "SELECT i.id, i.number, i.inv_date, i.client_code, i.status,"
                     " l.quantity, l.unit_price, l.tva_rate FROM invoices i"
                     " JOIN invoice_lines l ON l.invoice_id = i.id"
                     " ORDER BY i.inv_date DESC, i.id DESC"], folder, env, runs)
        self.add(f"ledrino factures ({fmt_size(count)} factures)", count, r,
                 "sqlite3 : factures et leurs lignes", b)
        proc = subprocess.run([str(program)], cwd=self.work, env=self.env(self.work),
                              capture_output=True, text=True)
        for line in proc.stdout.strip().splitlines():
            self.notes.append("bench_invoices : " + line)

    def run_tiers(self):
        """`ledrino echeancier` on a book of 5 000 customers and 300 000 customer lines
        against sqlite3 summing the open lines per customer; `ledrino releve` of the
        busiest customer against sqlite3 reading its lines with a running sum."""
        program = self.bin / "bench_tiers"
        if not program.exists():
            self.notes.append("bench_tiers absent : échéancier et relevés non mesurés")
            return
        lines = 300_000
        folder = self.work / f"tiers-{lines}"
        env = self.env(folder)
        db = folder / "ledrino_data" / "ledrino.db"
        summary = folder / "summary.txt"
        if not summary.exists() or summary.stat().st_mtime < program.stat().st_mtime:
            shutil.rmtree(folder, ignore_errors=True)
            folder.mkdir(parents=True)
            log(f"livre de 5 000 clients et {fmt_size(lines)} lignes clients…")
            proc = subprocess.run([str(program), "fill", str(folder), "5000", str(lines)], cwd=folder,
                                  env=env, check=True, capture_output=True, text=True)
            summary.write_text(proc.stdout.strip().splitlines()[-1])
        info = dict(kv.split("=", 1) for kv in summary.read_text().split())
        runs = min(self.args.runs or 5, 5)
        led = str(self.ledrino)
        r = measure([led, "echeancier"], folder, env, runs)
        b = measure(sqlite(db, "SELECT l.account_code, sum(l.debit - l.credit) FROM entry_lines l"
                               " WHERE l.account_code >= '411' AND l.account_code < '412'"
                               " AND coalesce(l.lettre, '') = '' GROUP BY l.account_code"),
                    folder, env, runs)
        self.add(f"ledrino echeancier (5 000 clients, {fmt_size(lines)} lignes)", lines, r,
                 "sqlite3 : somme des lignes ouvertes par client", b)
        busiest = info["busiest"]
        r = measure([led, "releve", busiest], folder, env, runs)
        b = measure(sqlite(db, "SELECT e.entry_date, e.journal_code, e.reference, l.label, l.debit,"
                               " l.credit, l.lettre, sum(l.debit - l.credit) OVER"
                               " (ORDER BY e.entry_date, e.id, l.id) FROM entry_lines l"
                               f" JOIN entries e ON e.id = l.entry_id WHERE l.account_code = '{busiest}'"
                               " ORDER BY e.entry_date, e.id, l.id"), folder, env, runs)
        self.add(f"ledrino releve {busiest} ({info['busiest_lines']} lignes)", lines, r,
                 "sqlite3 : lignes + solde cumulé", b)

    def run_templates(self):
        """The in-process figures of bench_templates: 10 000 entries built from operation
        templates and posted, against posting the same entries built beforehand; the
        consistency checks of a year of 100 000 lines."""
        program = self.bin / "bench_templates"
        if not program.exists():
            self.notes.append("bench_templates absent : modèles d'opérations non mesurés")
            return
        proc = subprocess.run([str(program)], cwd=self.work, env=self.env(self.work),
                              capture_output=True, text=True)
        for line in proc.stdout.strip().splitlines():
            self.notes.append("bench_templates : " + line)

    def run_till(self):
        """The in-process figures of bench_till: 10 000 till sales through the service against
        the same entries posted through the store; what the till screen reads on a book of
        100 000 operations and 5 000 customers."""
        program = self.bin / "bench_till"
        if not program.exists():
            self.notes.append("bench_till absent : guichet non mesuré")
            return
        proc = subprocess.run([str(program)], cwd=self.work, env=self.env(self.work),
                              capture_output=True, text=True)
        for line in proc.stdout.strip().splitlines():
            self.notes.append("bench_till : " + line)

    def run_tva(self):
        """The in-process figure of bench_tva: the month's VAT with 50 000 lines in the month
        and fourteen earlier months of VAT for the carried credit (target 0.3 s)."""
        program = self.bin / "bench_tva"
        if not program.exists():
            self.notes.append("bench_tva absent : TVA du mois non mesurée")
            return
        proc = subprocess.run([str(program), str(self.work / "tva")], cwd=self.work,
                              env=self.env(self.work), capture_output=True, text=True)
        for line in proc.stdout.strip().splitlines():
            self.notes.append("bench_tva : " + line)

    def run_liasse(self, size, folder, env, runs, year, etats):
        """The year's LIASSE built and sealed as its package, against `ledrino etats` of the
        same year measured just before (both whole processes on the same book)."""
        program = self.bin / "bench_liasse"
        if not program.exists():
            self.notes.append("bench_liasse absent : LIASSE non mesurée")
            return
        r = measure([str(program), str(folder), year], folder, env, runs)
        self.add(f"LIASSE {year} (construite et scellée)", size, r, f"ledrino etats {year}", etats)
        if r.seconds == r.seconds and etats.seconds == etats.seconds and etats.seconds > 0:
            ratio = r.seconds / etats.seconds
            verdict = "atteint" if ratio <= 2 else "NON atteint"
            self.checks.append(f"LIASSE {year} / etats {year} à {fmt_size(size)} lignes : "
                               f"{ratio:.2f}× (objectif ≤ 2×) — {verdict}")

    def run_bank(self):
        """The in-process and whole-process figures of bench_bank: a 10 000-line statement
        imported and matched against 200 000 book lines; the matcher's growth."""
        program = self.bin / "bench_bank"
        if not program.exists():
            self.notes.append("bench_bank absent : relevés bancaires non mesurés")
            return
        proc = subprocess.run([str(program)], cwd=self.work, env=self.env(self.work),
                              capture_output=True, text=True)
        for line in proc.stdout.strip().splitlines():
            self.notes.append("bench_bank : " + line)

    def run_assets(self):
        """The in-process figures of bench_assets: on a register of 10 000 assets, the
        register table of a year, the depreciation to post and the yearly depreciation
        posted as one entry, against the same entry posted through the store."""
        program = self.bin / "bench_assets"
        if not program.exists():
            self.notes.append("bench_assets absent : immobilisations non mesurées")
            return
        proc = subprocess.run([str(program)], cwd=self.work, env=self.env(self.work),
                              capture_output=True, text=True)
        for line in proc.stdout.strip().splitlines():
            self.notes.append("bench_assets : " + line)

    def run_payroll(self):
        """The in-process figures of bench_payroll: a month's payslips of 2 000 employees
        computed, posted and paid through the service against the same entries posted
        through the store, one by one and as one batch."""
        program = self.bin / "bench_payroll"
        if not program.exists():
            self.notes.append("bench_payroll absent : paie non mesurée")
            return
        proc = subprocess.run([str(program)], cwd=self.work, env=self.env(self.work),
                              capture_output=True, text=True)
        for line in proc.stdout.strip().splitlines():
            self.notes.append("bench_payroll : " + line)

    def run_tax_params(self, runs):
        """100 000 tax-parameter resolutions against 200 dated versions, once (the
        size of the book does not matter): the program prints the time of the
        resolutions alone, the figure that counts; the process time is shown too."""
        self.tax_done = True
        folder = self.work / "tax-params"
        folder.mkdir(exist_ok=True)
        env = self.env(folder)
        cmd = [str(self.bin / "bench_tax_params"), str(folder)]
        r = measure(cmd + ["service"], folder, env, runs, keep_output=True)
        b = measure(cmd + ["sql"], folder, env, runs, keep_output=True)
        self.add("100 000 paramètres fiscaux (200 versions)", 0, r,
                 "une requête SQL par résolution", b)
        for result in (r, b):
            if result.output:
                self.notes.append("paramètres fiscaux : " + result.output.strip())

    def run_backups(self, size, folder, db, env, runs):
        """Plain copy against cp, encrypted backup against openssl enc with the same
        PBKDF2 derivation, restore against the backup itself."""
        led = str(self.ledrino)
        work = self.work / "backup-work"
        shutil.rmtree(work, ignore_errors=True)
        work.mkdir()
        backups = folder / "ledrino_data" / "backups"

        def no_copies():
            shutil.rmtree(backups, ignore_errors=True)
            (work / "cp.db").unlink(missing_ok=True)

        plain = measure([led, "backup"], folder, env, runs, prepare=no_copies)
        base = measure(["cp", str(db), str(work / "cp.db")], folder, env, runs, prepare=no_copies)
        self.add("ledrino backup (copie simple)", size, plain, "cp du fichier", base)

        ldx = work / "bench.ldx"
        phrase = "Phrase-de-banc-1"
        enc = measure([led, "backup", "encrypt", str(ldx)], folder, env, runs,
                      stdin_text=f"{phrase}\n{phrase}\n")
        base = measure(["openssl", "enc", "-aes-128-cbc", "-pbkdf2", "-iter", "600000", "-md", "sha256",
                        "-in", str(db), "-out", str(work / "openssl.enc"), "-pass", "pass:" + phrase],
                       folder, env, runs)
        self.add("ledrino backup encrypt", size, enc, "openssl enc -aes-128-cbc + PBKDF2", base)
        derive = measure(["openssl", "kdf", "-keylen", "32", "-kdfopt", "digest:SHA256",
                          "-kdfopt", "pass:" + phrase, "-kdfopt", "salt:0123456789abcdef",
                          "-kdfopt", "iter:600000", "PBKDF2"], folder, env, runs)
        self.add("  dont une dérivation PBKDF2 (openssl kdf)", size, derive)

        restore_dir = work / "restore"

        def fresh_book():
            shutil.rmtree(restore_dir, ignore_errors=True)
            (restore_dir / "ledrino_data").mkdir(parents=True)
            shutil.copy2(db, restore_dir / "ledrino_data" / "ledrino.db")

        restore = measure([led, "backup", "restore", str(ldx)], restore_dir, self.env(restore_dir),
                          runs, prepare=fresh_book, stdin_text=f"{phrase}\n")
        self.add("ledrino backup restore", size, restore, "ledrino backup encrypt", enc)
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(backups, ignore_errors=True)

    def run_closing(self, size, folder, db, env, runs):
        """Closing the first open year (the whole process, the copy of the book
        taken before included) against cp of the file plus one sqlite3 GROUP BY
        of the year's lines per account; reopening it against one walk of the chain."""
        led = str(self.ledrino)
        year = sqlite_value(db, "SELECT MIN(substr(entry_date, 1, 4)) FROM entries"
                                " WHERE CAST(substr(entry_date, 1, 4) AS INTEGER)"
                                " NOT IN (SELECT year FROM closures)")
        lines = sqlite_value(db, "SELECT COUNT(*) FROM entry_lines l JOIN entries e ON"
                                 f" e.id = l.entry_id WHERE e.entry_date LIKE '{year}-%'")
        work = self.work / "closing-work"
        run_dir = work / "book"
        closed = work / "closed"

        def fresh_copy(source=folder):
            shutil.rmtree(run_dir, ignore_errors=True)
            shutil.copytree(source, run_dir, ignore=shutil.ignore_patterns("backups", "*.journal",
                                                                           "bench-*"))
            (work / "cp.db").unlink(missing_ok=True)

        shutil.rmtree(work, ignore_errors=True)
        work.mkdir()
        run_env = self.env(run_dir)
        close = measure([led, "close", year], run_dir, run_env, runs, prepare=fresh_copy)
        copy = measure(["cp", str(db), str(work / "cp.db")], folder, env, runs,
                       prepare=lambda: (work / "cp.db").unlink(missing_ok=True))
        group = measure(sqlite(db, "SELECT l.account_code, sum(l.debit), sum(l.credit)"
                                   " FROM entry_lines l JOIN entries e ON e.id = l.entry_id"
                                   f" WHERE e.entry_date >= '{year}-01-01'"
                                   f" AND e.entry_date <= '{year}-12-31'"
                                   " GROUP BY l.account_code"), folder, env, runs)
        base = Result(copy.seconds + group.seconds, max(copy.peak_kib, group.peak_kib), 0, None)
        self.add(f"ledrino close {year} ({fmt_size(int(lines))} lignes)", size, close,
                 "cp + sqlite3 GROUP BY de l'année", base)

        # The book as the last closing left it, closed, is the start of each reopening.
        shutil.rmtree(closed, ignore_errors=True)
        shutil.copytree(run_dir, closed, ignore=shutil.ignore_patterns("backups"))
        reopen = measure([str(self.bin / "bench_reopen"), str(run_dir), year], run_dir, run_env,
                         runs, prepare=lambda: fresh_copy(closed))
        verify = measure([str(self.bin / "bench_reopen"), str(run_dir), "verifier"], run_dir,
                         run_env, runs, prepare=lambda: fresh_copy(closed))
        self.add(f"réouverture {year}", size, reopen, "une vérification de la chaîne", verify)
        shutil.rmtree(work, ignore_errors=True)

    def target(self, what, result, base, ratio=None, peak_mib=None):
        """One line of the checks: the time against its baseline and the peak
        memory, each against its target."""
        parts = []
        if ratio is not None and base is not None and base.seconds == base.seconds \
                and result.seconds == result.seconds:
            x = result.seconds / base.seconds
            parts.append(f"{x:.2f}× la référence (objectif ≤ {ratio}"
                         + ("" if x <= ratio else ", NON atteint") + ")")
        if peak_mib is not None:
            mib = result.peak_kib / 1024
            parts.append(f"mémoire max {mib:.0f} Mio (objectif ≤ {peak_mib}"
                         + ("" if mib <= peak_mib else ", NON atteint") + ")")
        if parts:
            self.checks.append(f"{what} : " + ", ".join(parts))

    def peer_speedup(self, size, balance, tool, peer):
        speedup = peer.seconds / balance.seconds
        target = " (objectif ≥ 50×)" if size >= 1_000_000 else ""
        verdict = ""
        if size >= 1_000_000:
            verdict = " — atteint" if speedup >= 50 else " — NON atteint"
        self.checks.append(f"balance face à {tool} à {fmt_size(size)} lignes : "
                           f"{speedup:.1f}× plus rapide{target}{verdict}")

    def check_totals(self, size, balance, peers):
        mine = ledrino_balance_nets(balance.output or "")
        for tool, result in peers.items():
            theirs = peer_nets(result.output or "")
            diff = compare(mine, theirs)
            if not mine or not theirs:
                self.checks.append(f"totaux par compte, {tool}, {fmt_size(size)} lignes : "
                                   "sortie illisible")
            elif diff:
                self.checks.append(
                    f"totaux par compte ledrino balance / {tool} bal, {fmt_size(size)} lignes : "
                    f"DIFFÉRENTS sur {len(diff)} compte(s), p. ex. "
                    + ", ".join(f"{k} {mine.get(k)} / {theirs.get(k)}" for k in diff[:3]))
            else:
                self.checks.append(f"totaux par compte ledrino balance = {tool} bal, "
                                   f"{fmt_size(size)} lignes : identiques ({len(mine)} comptes)")

    # -- the table --

    def run_periods(self, size, folder, db, env, runs, year):
        """The reports of one year, each against sqlite3 reading the same lines."""
        led = str(self.ledrino)
        in_year = f"e.entry_date >= '{year}-01-01' AND e.entry_date <= '{year}-12-31'"
        r = measure([led, "etats", year], folder, env, runs)
        b = measure(sqlite(db, "SELECT l.account_code,"
                               f" sum(CASE WHEN e.entry_date >= '{year}-01-01' THEN l.debit - l.credit END),"
                               " sum(l.debit - l.credit) FROM entry_lines l NOT INDEXED"
                               " JOIN entries e ON e.id = l.entry_id"
                               f" WHERE e.entry_date <= '{year}-12-31' AND {NOT_CARRY}"
                               " GROUP BY l.account_code"), folder, env, runs)
        self.add(f"ledrino etats {year}", size, r, "sqlite3 : année + cumul par compte", b)
        self.run_liasse(size, folder, env, runs, year, r)
        r = measure([led, "journaux", year], folder, env, runs)
        b = measure(sqlite(db, "SELECT e.journal_code, sum(l.debit), sum(l.credit) FROM entries e"
                               f" JOIN entry_lines l ON l.entry_id = e.id WHERE {in_year}"
                               " GROUP BY 1"), folder, env, runs)
        self.add(f"ledrino journaux {year}", size, r, "sqlite3 : somme par journal de l'année", b)
        b = measure(sqlite(db, "SELECT l.account_code, sum(l.debit), sum(l.credit)"
                               " FROM entries e JOIN entry_lines l ON l.entry_id = e.id"
                               f" WHERE {in_year} GROUP BY 1 ORDER BY 1"), folder, env, runs)
        r = measure([led, "imprimer", "balance", year, "bench-balance.csv"], folder, env, runs)
        self.add(f"balance {year} (imprimer, CSV)", size, r, "sqlite3 : somme par compte de l'année", b)
        self.run_activity(size, folder, db, env, runs, year)
        self.run_budget(size, folder, db, env, runs, year)

    def run_activity(self, size, folder, db, env, runs, year):
        """`activite <year>` against sqlite3 summing the two years' lines per account (target
        ≤ 2× at a million lines); the in-process figures of bench_activity: monthly_pnl against
        a GROUP BY month of the year's lines, and the dashboard's figures of the year."""
        led = str(self.ledrino)
        previous = str(int(year) - 1)
        r = measure([led, "activite", year], folder, env, runs)
        b = measure(sqlite(db, "SELECT l.account_code, sum(l.debit), sum(l.credit) FROM entries e"
                               " JOIN entry_lines l ON l.entry_id = e.id"
                               f" WHERE e.entry_date >= '{previous}-01-01'"
                               f" AND e.entry_date <= '{year}-12-31' GROUP BY 1"),
                    folder, env, runs)
        self.add(f"ledrino activite {year}", size, r, "sqlite3 : somme par compte des deux années", b)
        if size >= 1_000_000 and r.seconds == r.seconds and b.seconds == b.seconds:
            ratio = r.seconds / b.seconds
            self.checks.append(f"activite {year} à {fmt_size(size)} lignes : {ratio:.2f}× la référence"
                               + (" — objectif ≤ 2 atteint" if ratio <= 2 else " — objectif ≤ 2 NON atteint"))
        program = self.bin / "bench_activity"
        if not program.exists():
            self.notes.append("bench_activity absent : monthly_pnl et tableau de bord non mesurés")
            return
        proc = subprocess.run([str(program), str(folder), year], cwd=self.work, env=env,
                              capture_output=True, text=True)
        for line in proc.stdout.strip().splitlines():
            self.notes.append(f"bench_activity ({fmt_size(size)} lignes) : " + line)
        if proc.returncode != 0:
            self.notes.append(f"bench_activity ({fmt_size(size)} lignes) : ÉCHEC {proc.stderr.strip()[-300:]}")

    def run_budget(self, size, folder, db, env, runs, year):
        """The budget of a year against its actuals (target 1 s): a yearly row for every
        class 6 and 7 account, written once into the book, against sqlite3 summing the
        year's lines of the budgeted accounts."""
        led = str(self.ledrino)
        subprocess.run(["sqlite3", str(db),
                        "INSERT OR IGNORE INTO budget_lines (year, account_code, month, amount, note)"
                        f" SELECT {year}, code, 0, 100000000, 'bench' FROM accounts"
                        " WHERE code >= '6' AND code < '8'"], check=True, capture_output=True)
        r = measure([led, "budget", year], folder, env, runs)
        b = measure(sqlite(db, "SELECT l.account_code, sum(l.debit), sum(l.credit)"
                               " FROM entries e JOIN entry_lines l ON l.entry_id = e.id"
                               f" WHERE e.entry_date >= '{year}-01-01' AND e.entry_date <= '{year}-12-31'"
                               " AND l.account_code IN (SELECT account_code FROM budget_lines"
                               f" WHERE year = {year}) GROUP BY 1"), folder, env, runs)
        self.add(f"ledrino budget {year}", size, r, "sqlite3 : réalisé des comptes budgétés", b)
        if size >= 1_000_000 and r.seconds == r.seconds:
            self.checks.append(f"budget {year} à {fmt_size(size)} lignes : {fmt_time(r.seconds)}"
                               + (" — objectif ≤ 1 s atteint" if r.seconds <= 1
                                  else " — objectif ≤ 1 s NON atteint"))

    def table(self):
        head = ["scénario", "taille (lignes)", "temps (médiane)", "mémoire max", "référence",
                "temps réf.", "rapport"]
        lines = ["| " + " | ".join(head) + " |", "|" + "|".join("---" for _ in head) + "|"]
        for scenario, size, r, baseline, b in self.rows:
            ratio = ""
            if b is not None and b.seconds == b.seconds and r.seconds == r.seconds:
                x = r.seconds / b.seconds
                ratio = f"{x:.2f}×" if x >= 0.1 else f"{x:.2g}×"
            lines.append("| " + " | ".join([
                scenario, fmt_size(size), fmt_time(r.seconds), fmt_mem(r.peak_kib),
                baseline or "—", fmt_time(b.seconds) if b else "—", ratio or "—"]) + " |")
        return "\n".join(lines)

    def scaling(self):
        """Time at 1 000 000 lines over time at 100 000 for each scenario."""
        out = []
        small = {}
        for scenario, size, r, _, _ in self.rows:
            if size == 100_000:
                small.setdefault(scenario.split(" (")[0], r)
        seen = set()
        for scenario, size, r, _, _ in self.rows:
            name = scenario.split(" (")[0]
            if size != 1_000_000 or name in seen or "face au pair" in scenario:
                continue
            seen.add(name)
            base = small.get(name)
            if not base or base.seconds != base.seconds or r.seconds != r.seconds:
                continue
            ratio = r.seconds / base.seconds
            # Posting a fixed 1000 entries and opening the book do not grow with it;
            # the reports of a period read kept sums per month.
            target = ""
            if name.startswith(PERIOD_REPORTS):
                target = " (objectif ≤ 2" + ("" if ratio <= 2 else ", NON atteint") + ")"
            elif not name.startswith(("saisie", "ouverture", "hledger", "ledger")):
                target = " (objectif ≤ 12" + ("" if ratio <= 12 else ", NON atteint") + ")"
            out.append(f"{name} : temps à 1 000 000 / temps à 100 000 = {ratio:.1f}{target}")
        return out


def machine():
    cpu = "?"
    for line in Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            cpu = line.split(":", 1)[1].strip()
            break
    mem = "?"
    for line in Path("/proc/meminfo").read_text().splitlines():
        if line.startswith("MemTotal"):
            mem = f"{int(line.split()[1]) / 1024 / 1024:.1f} GiB"
    load = " ".join(f"{x:.2f}" for x in os.getloadavg())
    return (f"{os.cpu_count()} cœurs (nproc), {cpu}, {mem} de RAM, {platform.system()} "
            f"{platform.release()}; charge moyenne 1/5/15 min : {load}; "
            f"{datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build-bench")
    parser.add_argument("--large", action="store_true",
                        default=os.environ.get("BENCH_LARGE") not in (None, "", "0"))
    parser.add_argument("--sizes", help="tailles séparées par des virgules")
    parser.add_argument("--runs", type=int, help="mesures par scénario (défaut 5, 3 au million)")
    parser.add_argument("--work", help="dossier des livres générés (défaut <build>/bench-work)")
    parser.add_argument("--markdown", help="écrit aussi le tableau et les contrôles dans ce fichier")
    parser.add_argument("--only", choices=["backup", "closing", "periods", "tiers"],
                        help="seulement ces scénarios")
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")] if args.sizes else [10_000, 100_000]
    if args.large and 1_000_000 not in sizes:
        sizes.append(1_000_000)

    bench = Bench(args)
    before = machine()
    for size in sizes:
        if args.only == "periods":
            book = bench.book(size)
            log(f"== {fmt_size(size)} lignes : rapports d'une période")
            bench.run_periods(size, book["folder"], book["db"], bench.env(book["folder"]),
                              bench.runs(size), book["last_year"])
        elif args.only == "tiers":
            break
        elif args.only in ("backup", "closing"):
            book = bench.book(size)
            run = bench.run_backups if args.only == "backup" else bench.run_closing
            run(size, book["folder"], book["db"], bench.env(book["folder"]),
                min(bench.runs(size), 3))
        else:
            bench.run_size(size)
    if args.only == "tiers":
        bench.run_tiers()
    if args.only is None:
        bench.run_invoices()
        bench.run_tiers()
        bench.run_templates()
        bench.run_till()
        bench.run_tva()
        bench.run_bank()
        bench.run_assets()
        bench.run_payroll()
    report = [f"Machine : {before}", f"Fin : charge moyenne {' '.join(f'{x:.2f}' for x in os.getloadavg())}",
              "", bench.table(), ""]
    report += [f"- {c}" for c in bench.checks + bench.scaling() + bench.notes]
    text = "\n".join(report)
    print(text)
    if args.markdown:
        Path(args.markdown).write_text(text + "\n")
    failed = [row for row in bench.rows if row[2].status != 0]
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
