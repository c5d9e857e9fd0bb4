# bash completion for corvala-batch                            -*- shell-script -*-

_corvala_batch() {
    local cur prev words cword
    _init_completion || return

    case $prev in
        -o)
            _filedir -d
            return
            ;;
        --list | --report | --done)
            _filedir
            return
            ;;
        --if-exists)
            COMPREPLY=($(compgen -W 'new overwrite skip' -- "$cur"))
            return
            ;;
        --paper)
            COMPREPLY=($(compgen -W 'letter a3 a4 a5 a6 b4 b5 system' -- "$cur"))
            return
            ;;
        --margins)
            COMPREPLY=($(compgen -W 'default none' -- "$cur"))
            return
            ;;
        --single)
            _filedir pdf
            return
            ;;
        --jobs | --paper-size | --scale | --pages | --timeout | --settle | --max-pages | \
            --max-page-memory | --max-depth | --shard | --shards | --shard-base | --proxy)
            # a number or a range: nothing to offer
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--site --html -o --single --jobs --title-names
            --if-exists --paper --paper-size --portrait --landscape --margins --scale
            --pages --header-footer --no-background --timeout --settle --tagged
            --max-pages --max-page-memory --max-depth --under-start-folder --list --shard --shards --shard-base --report
            --done --merge --proxy -q --quiet -v --verbose --test-connection --version -h --help' -- "$cur"))
        return
    fi

    # Inputs: HTML files and folders with --html, else addresses (nothing to offer).
    local word
    for word in "${words[@]}"; do
        if [[ $word == --html ]]; then
            _filedir '@(htm|html)'
            return
        fi
    done
} &&
    complete -F _corvala_batch corvala-batch

# ex: filetype=sh
