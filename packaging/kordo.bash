# bash completion for kordo                                -*- shell-script -*-
#
# The commands come from kordo itself: the script runs
#   kordo __completeNoDesc WORD... CURRENT
# with the words before the cursor and the word at the cursor. kordo answers
# with one candidate a line ("NAME", or "NAME<TAB>DESCRIPTION") and, last, a
# directive line ":N". After "install" the script adds "all" and the component
# sections of the settings file in the current directory, which kordo doesn't
# offer itself.

# Bits of the directive line; 0 asks for nothing special.
_KORDO_DIRECTIVE_ERROR=1      # offer nothing at all
_KORDO_DIRECTIVE_NOSPACE=2    # no blank after the completed word
_KORDO_DIRECTIVE_NOFILES=4    # no file names when there is no candidate

# Prints the settings file that kordo reads in the current directory: the first
# of its candidate names that exists and is not a directory.
_kordo_settings_file()
{
    local name
    for name in kordo.json kordo.toml kordo.yaml kordo.yml kordo.properties \
        kordo.props kordo.prop kordo.hcl kordo.dotenv kordo.env kordo.ini kordo; do
        if [[ -e $name && ! -d $name ]]; then
            printf '%s\n' "$name"
            return 0
        fi
    done
    return 1
}

# Prints the component names of the settings file, one a line, each once, in
# the order of the file: the section names lower-cased, cut at the first ".",
# without "general" and the default section.
_kordo_components()
{
    local file line name first=1
    local -A seen=()
    file=$(_kordo_settings_file) || return 0
    # Only a readable regular file: reading a FIFO would hang the shell.
    [[ -f $file && -r $file ]] || return 0
    while IFS= read -r line || [[ -n $line ]]; do
        if ((first)); then
            line=${line#$'\xef\xbb\xbf'}
            first=0
        fi
        line=${line#"${line%%[![:space:]]*}"}
        [[ $line == \[*\]* ]] || continue
        name=${line#\[}
        name=${name%\]*}
        name=${name%%.*}
        name=${name,,}
        # A component name is one path element and has no blanks.
        [[ -z $name || $name == general || $name == default ||
            $name == */* || $name == *[[:space:]]* ]] && continue
        [[ -n ${seen[$name]-} ]] && continue
        seen[$name]=1
        printf '%s\n' "$name"
    done <"$file"
}

_kordo()
{
    local IFS=$' \t\n'
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prog=${COMP_WORDS[0]}
    local out last line word name i directive=0 nofiles=0
    local -a lines=() candidates=() given=() names=()
    COMPREPLY=()

    # bash leaves a leading "~/" in the command word unexpanded.
    # shellcheck disable=SC2088
    [[ $prog == "~/"* ]] && prog=$HOME/${prog#"~/"}

    # A kordo that fails or doesn't answer in this form offers no command.
    if out=$("$prog" __completeNoDesc "${COMP_WORDS[@]:1:COMP_CWORD-1}" "$cur" \
        2>/dev/null </dev/null) && [[ -n $out ]]; then
        mapfile -t lines <<<"$out"
        last=${lines[${#lines[@]}-1]}
        if [[ $last == :?* && ${last:1} != *[!0-9]* ]]; then
            directive=$((10#${last:1}))
            for line in "${lines[@]:0:${#lines[@]}-1}"; do
                line=${line%%$'\t'*}
                [[ -n $line && $line == "$cur"* ]] && candidates+=("$line")
            done
        fi
    fi
    if ((directive & _KORDO_DIRECTIVE_ERROR)); then
        compopt +o default 2>/dev/null
        return 0
    fi
    ((directive & _KORDO_DIRECTIVE_NOSPACE)) && compopt -o nospace 2>/dev/null
    ((directive & _KORDO_DIRECTIVE_NOFILES)) && nofiles=1

    # The command is the first word that is not an option, before any "--".
    local command='' at=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        [[ $word == -- ]] && break
        [[ -z $word || $word == -* ]] && continue
        command=$word
        at=$i
        break
    done

    if [[ $command == install ]]; then
        local options=1
        for ((i = at + 1; i < COMP_CWORD; i++)); do
            word=${COMP_WORDS[i]}
            if ((options)) && [[ $word == -- ]]; then
                options=0
            elif ! ((options)) || [[ $word != -* ]]; then
                given+=("$word")
            fi
        done
        if ! ((options)) || [[ $cur != -* ]]; then
            # Component names are never file names.
            nofiles=1
            local taken=" ${given[*]} "
            # "all" stands alone; after it nothing more is to be named.
            if [[ $taken != *" all "* ]]; then
                ((${#given[@]} == 0)) && [[ all == "$cur"* ]] && candidates+=(all)
                mapfile -t names < <(_kordo_components)
                for name in "${names[@]}"; do
                    [[ $name == "$cur"* && $taken != *" $name "* ]] || continue
                    printf -v name '%q' "$name"
                    candidates+=("$name")
                done
            fi
        fi
    fi

    ((nofiles)) && compopt +o default 2>/dev/null
    COMPREPLY=("${candidates[@]}")
    return 0
}

complete -o default -F _kordo kordo
