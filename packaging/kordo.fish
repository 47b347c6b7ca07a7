# fish completion for kordo
#
# The commands come from kordo itself: the script runs
#   kordo __complete WORD... CURRENT
# with the words before the cursor and the word at the cursor. kordo answers
# with one candidate a line ("NAME", or "NAME<TAB>DESCRIPTION", which is
# fish's own form) and, last, a directive line ":N". After "install" the
# script adds "all" and the component sections of the settings file in the
# current directory, which kordo doesn't offer itself.
#
# Bits of the directive line: 1 offer nothing at all, 2 no blank after the
# completed word (fish decides that itself), 4 no file names when there is
# no candidate.

# Prints the settings file that kordo reads in the current directory: the
# first of its candidate names that exists and is not a directory.
function __kordo_settings_file
    for name in kordo.json kordo.toml kordo.yaml kordo.yml kordo.properties \
            kordo.props kordo.prop kordo.hcl kordo.dotenv kordo.env kordo.ini kordo
        if test -e $name; and not test -d $name
            printf '%s\n' $name
            return 0
        end
    end
    return 1
end

# Prints the component names of the settings file, one a line, each once, in
# the order of the file: the section names lower-cased, cut at the first ".",
# without "general" and the default section.
function __kordo_components
    set -l file (__kordo_settings_file); or return 0
    # Only a readable regular file: reading a FIFO would hang the shell.
    test -f $file -a -r $file; or return 0
    set -l seen
    set -l first 1
    while read -l line; or test -n "$line"
        if test $first = 1
            set line (string replace -r '^\x{feff}' '' -- $line)
            set first 0
        end
        set -l name (string match -r -g '^\s*\[(.*)\]' -- $line); or continue
        set name (string split -m1 . -- $name)[1]
        set name (string lower -- $name)
        # A component name is one path element and has no blanks.
        if test -z "$name"; or contains -- $name general default
            continue
        end
        string match -q -r '[/\s]' -- $name; and continue
        contains -- $name $seen; and continue
        set -a seen $name
        printf '%s\n' $name
    end <$file
end

# kordo's answer for the command line: the candidates, then the directive
# ("" when kordo failed or answered in another form).
function __kordo_ask
    set -l words (commandline -opc)
    set -l current (commandline -ct)
    # A kordo that is missing, fails or answers in another form offers nothing.
    command -q -- $words[1]; or return 1
    set -l out ($words[1] __complete $words[2..-1] $current 2>/dev/null </dev/null)
    or return 1
    string match -q -r '^:[0-9]+$' -- "$out[-1]"; or return 1
    printf '%s\n' $out
end

# Prints the candidates for the word at the cursor, and sets
# __kordo_files to whether file names may be offered when there is none.
function __kordo_candidates
    set -g __kordo_files 0
    set -l out (__kordo_ask)
    set -l directive 0
    if set -q out[1]
        set directive (string sub -s 2 -- $out[-1])
        set -e out[-1]
    end
    test (math "bitand($directive, 1)") -ne 0; and return 0
    test (math "bitand($directive, 4)") -eq 0; and set __kordo_files 1
    for line in $out
        string match -q -r '^[^\t]' -- $line; and printf '%s\n' $line
    end

    # The command is the first word that is not an option, before any "--".
    set -l words (commandline -opc)
    set -l command ''
    set -l at 0
    for i in (seq 2 (count $words))
        set -l word $words[$i]
        test "$word" = --; and break
        string match -q -- '-*' $word; or test -z "$word"; and continue
        set command $word
        set at $i
        break
    end
    test "$command" = install; or return 0

    set -l given
    set -l options 1
    set -l current (commandline -ct)
    for word in $words[(math $at + 1)..-1]
        if test $options = 1 -a "$word" = --
            set options 0
        else if test $options = 0; or not string match -q -- '-*' $word
            set -a given $word
        end
    end
    if test $options = 1; and string match -q -- '-*' "$current"
        return 0
    end
    # Component names are never file names.
    set __kordo_files 0
    # "all" stands alone; after it nothing more is to be named.
    contains -- all $given; and return 0
    set -q given[1]; or printf '%s\t%s\n' all 'every component of the settings file'
    for name in (__kordo_components)
        contains -- $name $given; or printf '%s\t%s\n' $name component
    end
end

# File names only where kordo's directive allows them and nothing else is
# offered.
function __kordo_wants_files
    set -l candidates (__kordo_candidates)
    test (count $candidates) -eq 0 -a "$__kordo_files" = 1
end

complete -c kordo -e
complete -c kordo -f -k -a '(__kordo_candidates)'
complete -c kordo -n __kordo_wants_files -F
