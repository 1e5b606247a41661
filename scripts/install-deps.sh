#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing Ledrino needs.
# Only missing packages are installed; safe to run again; never asks questions.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ ccache pkg-config
  # libraries
  libsqlite3-dev libssl-dev libfmt-dev nlohmann-json3-dev
  libhowardhinnant-date-dev tzdata libutf8proc-dev libpcre2-dev
  # desktop application (Qt 6 Widgets and SVG) and the fonts its tests draw with
  qt6-base-dev qt6-svg-dev libgl-dev fonts-dejavu-core qt6-translations-l10n
  # documents: PDF on cairo + pango with shipped fonts, spreadsheets through libxlsxwriter
  libcairo2-dev libpango1.0-dev fonts-liberation2 libxlsxwriter-dev
  # tax filing: the package's XML (pugixml) and the online filing over HTTPS (libcurl)
  libpugixml-dev libcurl4-openssl-dev
  # tests and their independent checkers
  libgtest-dev libgmock-dev sqlite3 python3
  # reading our PDFs and workbooks back: pdfinfo/pdffonts/pdftotext/pdftoppm, qpdf, unzip
  poppler-utils qpdf unzip python3-openpyxl
  # the plain-text accounting tools that read our journal export back in tests
  hledger ledger
  # fuzzing (make fuzz, make fuzz-smoke): clang 14 with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installation des paquets manquants : ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  echo "Erreur : ces paquets manquent et ni root ni sudo ne sont disponibles : ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
