#!/usr/bin/env bash
# Builds the Windows installer with wixl, then adds with msibuild what wixl cannot write:
#   build-msi.sh WXS SERVICE_EXE VERSION OUTPUT_MSI FILE_VERSION
# FILE_VERSION is the program's own (its version resource: a.b.c.d).
# Any wixl warning fails the build: wixl only warns about an attribute it does not know,
# and leaves out what that attribute asked for. When the environment names a signing key
# (see sign.sh), the program is signed before it goes into the package, and the package
# after it is complete.
set -euo pipefail

[ $# -eq 5 ] || { echo "usage: build-msi.sh WXS SERVICE_EXE VERSION OUTPUT_MSI FILE_VERSION" >&2; exit 2; }
wxs=$(realpath "$1")
exe=$2
version=$3
output=$(realpath -m "$4")
file_version=$5

for tool in wixl msibuild msiinfo; do
  command -v "$tool" >/dev/null || { echo "build-msi: $tool is missing (Debian: wixl, msitools; scripts/setup.sh test)" >&2; exit 1; }
done

sign=$(dirname "$0")/sign.sh
rm -f "$output"
wixl_log=$(mktemp)
staging=$(mktemp -d)
trap 'rm -f "$wixl_log"; rm -rf "$staging"' EXIT
# The program the package holds is a copy, signed there: the build's own stays as linked.
cp "$exe" "$staging/"
"$sign" "$staging/$(basename "$exe")"
# wixl takes the file's Source relative to the working folder only.
if ! (cd "$staging" && wixl --arch x64 -D Version="$version" -D ServiceExe="$(basename "$exe")" \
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

# The service's own SID (NT SERVICE\<name>): S-1-5-80 and the SHA-1 of the upper-case name
# in UTF-16LE, read as five little-endian 32-bit numbers.
service_name=selvano-gkt-proxy
service_sid() {
  local hex sid=S-1-5-80 i word
  hex=$(printf '%s' "${1^^}" | iconv -t UTF-16LE | sha1sum | cut -c1-40)
  for i in 0 8 16 24 32; do
    word=${hex:i:8}
    sid+=-$((16#${word:6:2}${word:4:2}${word:2:2}${word:0:2}))
  done
  echo "$sid"
}

# The log folder's access list, protected from ProgramData's: full control for SYSTEM,
# Administrators and the service itself (its SID, which no other LocalService service has),
# nothing for anyone else. Without it, any user could create the log file first and so own it.
log_folder_sddl="D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;$(service_sid "$service_name"))"
# How long a system shutdown waits for the service's stop: the stop's 30 s grace for the
# requests in progress, and time to end them and write the last lines.
preshutdown_timeout_ms=45000

upgrade_code=$(msiinfo export "$output" Property | sed -n 's/^UpgradeCode\t\([^\r]*\)\r\?$/\1/p')
queries=(
  # BIND, HRSPROXY and HRSPROXY_ROUTES reach the installing service from the command line
  # only when secure.
  "UPDATE \`Property\` SET \`Value\` = 'BIND;HRSPROXY;HRSPROXY_ROUTES;WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED'
     WHERE \`Property\` = 'SecureCustomProperties'"
  # The installed version itself is upgraded too (512: msidbUpgradeAttributesVersionMaxInclusive,
  # beside MigrateFeatures), which wixl's MajorUpgrade cannot say: a rebuild of the same
  # version has a ProductCode of its own and would otherwise install beside the first. The
  # downgrade check stays above the version. Attributes is part of the row's key, so the row
  # is replaced.
  "DELETE FROM \`Upgrade\` WHERE \`ActionProperty\` = 'WIX_UPGRADE_DETECTED'"
  "INSERT INTO \`Upgrade\` (\`UpgradeCode\`, \`VersionMax\`, \`Attributes\`, \`ActionProperty\`)
     VALUES ('$upgrade_code', '$version', 513, 'WIX_UPGRADE_DETECTED')"
  # The program's version (wixl leaves it out), so that Windows Installer replaces it as a
  # versioned file on upgrade and repair, never as user data.
  "UPDATE \`File\` SET \`Version\` = '$file_version', \`Language\` = '1033' WHERE \`File\` = 'ServiceExe'"
  # The Event Log's message file as REG_EXPAND_SZ (wixl writes every string as REG_SZ).
  "UPDATE \`Registry\` SET \`Value\` = '#%[#ServiceExe]' WHERE \`Name\` = 'EventMessageFile'"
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
     VALUES ('ServiceRecovery', '$service_name', 5, 86400, '1[~]1[~]1', '5000[~]10000[~]60000', 'Service')"
  "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Condition\`, \`Sequence\`)
     VALUES ('MsiConfigureServices', 'VersionNT >= 600', 5850)"

  # Its own SID in its token (type 5: SERVICE_SID_TYPE_UNRESTRICTED, 1), which the log
  # folder's access list names; and a pre-shutdown notice (type 7, the timeout in ms), so
  # that a system shutdown stops it as gracefully as net stop does. Applied by
  # MsiConfigureServices too.
  "CREATE TABLE \`MsiServiceConfig\` (\`MsiServiceConfig\` CHAR(72) NOT NULL, \`Name\` CHAR(255) NOT NULL,
     \`Event\` INT NOT NULL, \`ConfigType\` INT NOT NULL, \`Argument\` CHAR(255) LOCALIZABLE,
     \`Component_\` CHAR(72) NOT NULL PRIMARY KEY \`MsiServiceConfig\`)"
  "INSERT INTO \`MsiServiceConfig\` (\`MsiServiceConfig\`, \`Name\`, \`Event\`, \`ConfigType\`, \`Argument\`, \`Component_\`)
     VALUES ('ServiceSid', '$service_name', 5, 5, '1', 'Service')"
  "INSERT INTO \`MsiServiceConfig\` (\`MsiServiceConfig\`, \`Name\`, \`Event\`, \`ConfigType\`, \`Argument\`, \`Component_\`)
     VALUES ('ServicePreshutdown', '$service_name', 5, 7, '$preshutdown_timeout_ms', 'Service')"
)
args=()
for query in "${queries[@]}"; do args+=(-q "$(tr -s '\n ' ' ' <<<"$query")"); done
if ! msibuild "$output" "${args[@]}" || ! "$sign" "$output"; then
  rm -f "$output"
  exit 1
fi
