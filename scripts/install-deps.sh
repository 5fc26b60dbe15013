#!/usr/bin/env bash
# Installs what building (and, with --peers, the peer-tool tests) needs on Debian, skipping what
# is already there.
set -euo pipefail
peers=0
[ "${1:-}" = "--peers" ] && peers=1

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
[ -e /usr/lib/x86_64-linux-gnu/cmake/GTest/GTestConfig.cmake ] || [ -e /usr/lib/cmake/GTest/GTestConfig.cmake ] \
  || compgen -G "/usr/lib/*/cmake/GTest/GTestConfig.cmake" >/dev/null || need+=(libgtest-dev)
# The desktop program (vecconv-gui) and its window tests.
compgen -G "/usr/lib/*/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake" >/dev/null || need+=(qt6-base-dev)
if [ "$peers" = 1 ]; then
  command -v ogrinfo >/dev/null || need+=(gdal-bin)
  command -v avcimport >/dev/null || need+=(avce00)
  /usr/bin/python3 -c 'import osgeo' 2>/dev/null || need+=(python3-gdal)
  /usr/bin/python3 -c 'import ezdxf' 2>/dev/null || need+=(python3-ezdxf)
  /usr/bin/python3 -c 'import shapefile' 2>/dev/null || need+=(python3-pyshp)
  command -v xmllint >/dev/null || need+=(libxml2-utils)
  # The manual page is checked with groff (tbl included).
  command -v groff >/dev/null || need+=(groff-base)
  command -v avcimport >/dev/null || need+=(avce00)
  command -v e00conv >/dev/null || need+=(e00compr)
  # Screenshots of the windows under a virtual X server, and a font with the Chinese texts.
  command -v xvfb-run >/dev/null || need+=(xvfb)
  command -v xauth >/dev/null || need+=(xauth)
  fc-list :lang=zh 2>/dev/null | grep -q . || need+=(fonts-wqy-zenhei)
fi
[ ${#need[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "installing: ${need[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}" >/dev/null
