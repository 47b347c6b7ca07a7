#compdef kordo
# zsh completion for kordo
#
# The commands come from kordo itself: the script runs
#   kordo __complete WORD... CURRENT
# with the words before the cursor and the word at the cursor. kordo answers
# with one candidate a line ("NAME", or "NAME<TAB>DESCRIPTION") and, last, a
# directive line ":N". After "install" the script adds "all" and the component
# sections of the settings file in the current directory, which kordo doesn't
# offer itself.
#
# Bits of the directive line: 1 offer nothing at all, 2 no blank after the
# completed word, 4 no file names when there is no candidate.

# Prints the settings file that kordo reads in the current directory: the first
# of its candidate names that exists and is not a directory.
_kordo_settings_file() {
  local name
  for name in kordo.json kordo.toml kordo.yaml kordo.yml kordo.properties \
      kordo.props kordo.prop kordo.hcl kordo.dotenv kordo.env kordo.ini kordo; do
    if [[ -e $name && ! -d $name ]]; then
      print -r -- $name
      return 0
    fi
  done
  return 1
}

# Prints the component names of the settings file, one a line, each once, in
# the order of the file: the section names lower-cased, cut at the first ".",
# without "general" and the default section.
_kordo_components() {
  local file line name first=1
  local -A seen
  file=$(_kordo_settings_file) || return 0
  # Only a readable regular file: reading a FIFO would hang the shell.
  [[ -f $file && -r $file ]] || return 0
  while IFS= read -r line || [[ -n $line ]]; do
    if (( first )); then
      line=${line#$'\xef\xbb\xbf'}
      first=0
    fi
    line=${line#"${line%%[![:space:]]*}"}
    [[ $line == \[*\]* ]] || continue
    name=${line#\[}
    name=${name%\]*}
    name=${name%%.*}
    name=${(L)name}
    # A component name is one path element and has no blanks.
    [[ -z $name || $name == general || $name == default ||
        $name == */* || $name == *[[:space:]]* ]] && continue
    (( ${+seen[$name]} )) && continue
    seen[$name]=1
    print -r -- $name
  done <$file
}

_kordo() {
  local out last line word name i directive=0 nofiles=0
  local -a lines candidates display given names before compadd_opts
  local cur=${(Q)words[CURRENT]}
  local prog=${(Q)words[1]}
  [[ $prog == "~/"* ]] && prog=$HOME/${prog#"~/"}
  before=("${(@Q)words[2,CURRENT-1]}")

  # A kordo that fails or doesn't answer in this form offers no command.
  if out=$("$prog" __complete "${before[@]}" "$cur" 2>/dev/null </dev/null) &&
      [[ -n $out ]]; then
    lines=("${(@f)out}")
    last=${lines[-1]}
    if [[ $last =~ '^:[0-9]+$' ]]; then
      directive=$(( 10#${last#:} ))
      for line in "${(@)lines[1,-2]}"; do
        name=${line%%$'\t'*}
        [[ -n $name ]] || continue
        candidates+=("$name")
        if [[ $line == *$'\t'* ]]; then
          display+=("$name  -- ${line#*$'\t'}")
        else
          display+=("$name")
        fi
      done
    fi
  fi
  (( directive & 1 )) && return 1
  (( directive & 2 )) && compadd_opts+=(-S '')
  (( directive & 4 )) && nofiles=1

  # The command is the first word that is not an option, before any "--".
  local command='' at=0
  for (( i = 2; i < CURRENT; i++ )); do
    word=${(Q)words[i]}
    [[ $word == -- ]] && break
    [[ -z $word || $word == -* ]] && continue
    command=$word
    at=$i
    break
  done

  if [[ $command == install ]]; then
    local options=1
    for (( i = at + 1; i < CURRENT; i++ )); do
      word=${(Q)words[i]}
      if (( options )) && [[ $word == -- ]]; then
        options=0
      elif (( ! options )) || [[ $word != -* ]]; then
        given+=("$word")
      fi
    done
    if (( ! options )) || [[ $cur != -* ]]; then
      # Component names are never file names.
      nofiles=1
      # "all" stands alone; after it nothing more is to be named.
      if (( ! ${given[(Ie)all]} )); then
        if (( ${#given} == 0 )); then
          candidates+=(all)
          display+=("all  -- every component of the settings file")
        fi
        names=("${(@f)$(_kordo_components)}")
        for name in "${names[@]}"; do
          [[ -n $name ]] && (( ! ${given[(Ie)$name]} )) || continue
          candidates+=("$name")
          display+=("$name")
        done
      fi
    fi
  fi

  if (( ${#candidates} )); then
    compadd -V kordo -l -d display "${compadd_opts[@]}" -- "${candidates[@]}"
    return
  fi
  (( nofiles )) && return 1
  _files
}

_kordo "$@"
