#!/bin/bash
# The game's floors: which folders of src/keyfall each folder may include. A file that includes a folder
# its own may not is printed with the rule it breaks, and the check fails. `make lint` runs it.
set -u
cd "$(dirname "$0")/../src/keyfall" || exit 2

declare -A allowed=(
  [main]="main scenes bars round shell screen player music"  # the composition root builds everything
  [scenes]="scenes bars round shell screen player music"
  [bars]="bars shell screen player music"                    # no scene, no round
  [round]="round screen player music"                        # the round knows no shell, scene or bar
  [shell]="shell screen player"
  [screen]="screen"
  [player]="player music"
  [music]="music"
)

failed=0
for folder in *; do
  [ -d "$folder" ] || continue
  if [ -z "${allowed[$folder]+set}" ]; then
    echo "src/keyfall/$folder: a folder without a rule in tools/check-includes.sh"
    failed=1
    continue
  fi
  while IFS=: read -r file line text; do
    target=$(sed -E 's|.*#include "keyfall/([^/]+)/.*|\1|' <<<"$text")
    case " ${allowed[$folder]} " in
      *" $target "*) ;;
      *)
        echo "src/keyfall/$file:$line: $folder/ may not include $target/ (it may: ${allowed[$folder]})"
        failed=1
        ;;
    esac
  done < <(grep -rnE '#include "keyfall/[^/]+/' "$folder")
done

# The player state's writable fields are the player layer's alone: every other folder of src/ reads the
# player through SharedInterface.h, where the compiler holds the fields read-only.
while IFS=: read -r file line _; do
  echo "src/$file:$line: only keyfall/player/ may include SharedInterfaceWritable.h (read the player through SharedInterface.h)"
  failed=1
done < <(cd .. && grep -rn '#include "keyfall/player/SharedInterfaceWritable.h"' --include='*.h' --include='*.cpp' . |
  sed 's|^\./||' | grep -v '^keyfall/player/')
exit $failed
