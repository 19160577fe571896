#!/bin/sh
# The layer fence, run by the build as the compiler launcher of every
# program source:
#
#   layer_fence.sh SOURCE_ROOT FOLDER ALLOWED -- COMPILER ARGUMENTS...
#
# Compiles as asked, then reads the dependency file the compiler wrote
# (-MF): every file the compile opened, found by whatever spelling the
# include had ("screens/x.h", "../screens/x.h", an absolute path, a macro, a
# path through a link). A file of the source tree's fenced folders that is
# not in ALLOWED (FOLDER and the layers it links, comma-separated) fails the
# compile, and the object file is removed so no build takes it as done.
# Files outside the fenced folders (the system's headers, generated ones in a
# build folder) are not the fence's business.
set -u

root=$1
folder=$2
allowed=$3
shift 3
[ "$1" = "--" ] && shift

# Folders whose files belong to a layer or to what is built beside the
# program; a program source may reach only those of its own layers.
fenced="app screens conference console platform tools tests bench fuzz"

"$@" || exit $?

depfile=
object=
previous=
for argument in "$@"; do
  case $previous in
    -MF) depfile=$argument ;;
    -o) object=$argument ;;
  esac
  previous=$argument
done
if [ -z "$depfile" ] || [ ! -r "$depfile" ]; then
  echo "layer fence: the compile of $folder/ wrote no dependency file (-MF), so its includes cannot be checked" >&2
  [ -n "$object" ] && rm -f "$object"
  exit 1
fi

# The files of the dependency file, one a line: the object and any phony
# target (a name ending in ":") left out, the escapes of blanks, "#" and "$"
# undone.
dependencies() {
  sed -e 's/\\$//' "$depfile" | awk '
    {
      gsub(/\\ /, "\001"); gsub(/\\#/, "#"); gsub(/\$\$/, "$")
      for (i = 1; i <= NF; ++i) {
        if ($i ~ /:$/) continue
        name = $i; gsub(/\001/, " ", name); print name
      }
    }'
}

# Each resolved as the kernel resolves it (links, ".."), in one call.
crossed=$(
  dependencies | tr '\n' '\0' | xargs -0 realpath -m -- |
    awk -v root="$root/" -v fenced="$fenced" -v allowed="$allowed" '
      BEGIN {
        split(fenced, list, " "); for (i in list) is_fenced[list[i]] = 1
        split(allowed, list, ","); for (i in list) is_allowed[list[i]] = 1
      }
      index($0, root) == 1 {
        path = substr($0, length(root) + 1)
        top = path; sub(/\/.*/, "", top)
        if (top != path && (top in is_fenced) && !(top in is_allowed)) print path
      }'
)
if [ -n "$crossed" ]; then
  source=$(dependencies | head -n 1 | tr '\n' '\0' | xargs -0 realpath -m --)
  echo "layer fence: ${source#"$root"/} reaches $(echo "$crossed" | paste -s -d, - | sed 's/,/, /g')" >&2
  echo "  the layers point one way (app -> screens -> conference -> console -> platform):" \
    "$folder/ may use only $(echo "$allowed" | sed 's/,/, /g')" >&2
  [ -n "$object" ] && rm -f "$object"
  exit 1
fi
exit 0
