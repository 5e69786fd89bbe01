#!/usr/bin/env bash
# Builds the Windows installer with wixl, then adds with msibuild what wixl cannot write:
#   build-msi.sh WXS SERVICE_EXE VERSION OUTPUT_MSI
# Any wixl warning fails the build: wixl only warns about an attribute it does not know,
# and leaves out what that attribute asked for.
set -euo pipefail

[ $# -eq 4 ] || { echo "usage: build-msi.sh WXS SERVICE_EXE VERSION OUTPUT_MSI" >&2; exit 2; }
wxs=$(realpath "$1")
exe=$2
version=$3
output=$(realpath -m "$4")

for tool in wixl msibuild; do
  command -v "$tool" >/dev/null || { echo "build-msi: $tool is missing (Debian: wixl, msitools; scripts/setup.sh test)" >&2; exit 1; }
done

rm -f "$output"
wixl_log=$(mktemp)
trap 'rm -f "$wixl_log"' EXIT
# wixl takes the file's Source relative to the working folder only.
if ! (cd "$(dirname "$exe")" && wixl --arch x64 -D Version="$version" -D ServiceExe="$(basename "$exe")" \
  -o "$output" "$wxs") >"$wixl_log" 2>&1; then
  cat "$wixl_log" >&2
  rm -f "$output"
  exit 1
fi
if grep -Eq 'WARNING|CRITICAL' "$wixl_log"; then
  cat "$wixl_log" >&2
  echo "build-msi: wixl warned; the package would lack what the warning names" >&2
  rm -f "$output"
  exit 1
fi

# The log folder's access list, protected from ProgramData's: full control for SYSTEM,
# Administrators and the service's account (LocalService), nothing for anyone else. Without
# it, any user could create the log file first and so own it.
log_folder_sddl='D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;LS)'

queries=(
  # BIND, HRSPROXY and HRSPROXY_ROUTES reach the installing service from the command line
  # only when secure.
  "UPDATE \`Property\` SET \`Value\` = 'BIND;HRSPROXY;HRSPROXY_ROUTES;WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED'
     WHERE \`Property\` = 'SecureCustomProperties'"
  # The log folder itself marks its component as installed; the remembered values may be empty.
  "UPDATE \`Component\` SET \`KeyPath\` = '', \`Attributes\` = 256 WHERE \`Component\` = 'LogFolder'"

  "CREATE TABLE \`MsiLockPermissionsEx\` (\`MsiLockPermissionsEx\` CHAR(72) NOT NULL,
     \`LockObject\` CHAR(72) NOT NULL, \`Table\` CHAR(32) NOT NULL, \`SDDL\` LONGCHAR NOT NULL,
     \`Condition\` CHAR(255) PRIMARY KEY \`MsiLockPermissionsEx\`)"
  "INSERT INTO \`MsiLockPermissionsEx\` (\`MsiLockPermissionsEx\`, \`LockObject\`, \`Table\`, \`SDDL\`)
     VALUES ('LogFolder', 'LOGFOLDER', 'CreateFolder', '$log_folder_sddl')"

  # Removal takes the log file and its three older copies with it (they hold personal data),
  # so that the folder goes too; LOG_FILES_FOLDER is set for a removal only, not for an
  # upgrade's (see the .wxs). Names, not a wildcard: Wine's installer deletes no wildcard.
)
for log_file in windows-service.txt windows-service.{1,2,3}.txt; do
  queries+=("INSERT INTO \`RemoveFile\` (\`FileKey\`, \`Component_\`, \`FileName\`, \`DirProperty\`, \`InstallMode\`)
     VALUES ('${log_file//[.-]/_}', 'LogFolder', '$log_file', 'LOG_FILES_FOLDER', 2)")
done
queries+=(
  # Recovery: restart after 5 s, 10 s and 60 s when the process ends without reporting its
  # stop (a crash); the count of failures starts again after a day without one. Applied on
  # install (1) and repair (4) by MsiConfigureServices, between InstallServices and StartServices.
  "CREATE TABLE \`MsiServiceConfigFailureActions\` (\`MsiServiceConfigFailureActions\` CHAR(72) NOT NULL,
     \`Name\` CHAR(255) NOT NULL, \`Event\` INT NOT NULL, \`ResetPeriod\` LONG,
     \`RebootMessage\` CHAR(255) LOCALIZABLE, \`Command\` CHAR(255) LOCALIZABLE,
     \`Actions\` CHAR(80), \`DelayActions\` CHAR(80), \`Component_\` CHAR(72) NOT NULL
     PRIMARY KEY \`MsiServiceConfigFailureActions\`)"
  "INSERT INTO \`MsiServiceConfigFailureActions\` (\`MsiServiceConfigFailureActions\`, \`Name\`, \`Event\`,
     \`ResetPeriod\`, \`Actions\`, \`DelayActions\`, \`Component_\`)
     VALUES ('ServiceRecovery', 'selvano-gkt-proxy', 5, 86400, '1[~]1[~]1', '5000[~]10000[~]60000', 'Service')"
  "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Condition\`, \`Sequence\`)
     VALUES ('MsiConfigureServices', 'VersionNT >= 600', 5850)"
)
args=()
for query in "${queries[@]}"; do args+=(-q "$(tr -s '\n ' ' ' <<<"$query")"); done
if ! msibuild "$output" "${args[@]}"; then
  rm -f "$output"
  exit 1
fi
