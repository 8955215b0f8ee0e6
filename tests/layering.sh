#!/bin/sh
# The layers below the windows know nothing above them: data/ includes
# nothing from app/, ui/ or sync/, and sync/ nothing from app/ or ui/.
# Prints each offending line and fails when there is one.
top=${1:-$(dirname "$0")/..}
status=0
if grep -n '#include "\(app\|ui\|sync\)/' "$top"/data/*.h "$top"/data/*.cpp; then status=1; fi
if grep -n '#include "\(app\|ui\)/' "$top"/sync/*.h "$top"/sync/*.cpp; then status=1; fi
exit $status
