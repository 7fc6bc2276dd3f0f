# bash completion for bsp: commands, subcommands, options, item ids and names, board settings
# and file names. The candidates come from bsp itself (bsp __complete), which reads them from
# the same command declarations as its help, so they follow the bsp being completed.
_bsp() {
    local answer
    mapfile -t answer < <("$1" __complete --line "${COMP_LINE:0:COMP_POINT}" \
        --breaks "${COMP_WORDBREAKS- }" 2>/dev/null)
    ((${#answer[@]})) || return 0
    COMPREPLY=("${answer[@]:1}")
    case ${answer[0]} in
        nospace) compopt -o nospace 2>/dev/null ;;
        files | dirs)
            compopt -o filenames 2>/dev/null
            local action=file
            [[ ${answer[0]} == dirs ]] && action=directory
            local name
            while IFS= read -r name; do COMPREPLY+=("$name"); done < <(compgen -A "$action" -- "$2")
            ;;
    esac
    return 0
}
complete -F _bsp bsp
