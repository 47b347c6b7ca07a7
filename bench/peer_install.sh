#!/usr/bin/env bash
# The install peer: `kordo install all` written as a bash script. It reads
# kordo.ini of the working directory once, then for every component, in the
# order of the file, makes the calls kordo makes: tar, chown -R, and the
# rendering of the environment script, every unit file and the init script
# with sed, and chmod for the init script. Like kordo it stops at the first
# failure. Only what the benchmark's settings file uses is understood:
# plain "key = value" lines and section headers, no fallback beyond general.
set -euo pipefail
export LC_ALL=C  # file names in byte order, as kordo lists them

declare -A conf=()
names=()
section=
while IFS= read -r line || [[ -n $line ]]; do
  case $line in
    '' | '#'* | ';'*) ;;
    '['*']')
      section=${line#[}
      section=${section%]}
      [[ $section == general ]] || names+=("$section")
      ;;
    *=*)
      key=${line%%=*}
      value=${line#*=}
      key=${key%"${key##*[! ]}"}
      value=${value#"${value%%[! ]*}"}
      conf[$section.$key]=$value
      ;;
  esac
done <kordo.ini

# setting VAR NAME KEY: VAR gets NAME.KEY, or general.KEY when that is empty.
setting() {
  local v=${conf[$2.$3]-}
  [[ -n $v ]] || v=${conf[general.$3]-}
  printf -v "$1" '%s' "$v"
}

echo "[${names[*]}]"
# shellcheck disable=SC2154  # user, srcname, installDir and sysDir are set by `setting`
for name in "${names[@]}"; do
  setting user "$name" user
  setting srcname "$name" srcname
  setting installDir "$name" installDir
  setting sysDir "$name" sysDir
  tar --no-same-owner -xf "$PWD/$sysDir/$srcname" -C "$installDir"
  chown "$user:$user" "$installDir/$name" -R
  support=$installDir/kordo/support-files
  sed "s#/opt#$installDir#g" "$support/kordo_env.sh" >/etc/profile.d/kordo_env.sh
  echo "文件copy 完成"
  for file in "$support"/*; do
    base=${file##*/}
    case $base in
      *.service)
        sed "s#/opt#$installDir#g" "$file" >"/usr/lib/systemd/system/$base"
        echo "文件copy 完成"
        ;;
      pgsql)
        sed "s#/opt#$installDir#g" "$file" >/etc/init.d/pgsql
        echo "文件copy 完成"
        chmod 655 /etc/init.d/pgsql
        ;;
    esac
  done
  echo "$srcname"
done
