# bash completion for corvala                                   -*- shell-script -*-

_corvala() {
    local cur prev words cword
    _init_completion || return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--help --version' -- "$cur"))
        return
    fi
    # Addresses are typed; files are local HTML files.
    _filedir '@(htm|html)'
} &&
    complete -F _corvala corvala

# ex: filetype=sh
