#!/bin/sh
# Runs the suites that handle cloud storage keys, passwords and headers, keeps their whole output
# (standard output and standard error, the log lines included) under the given folder, and fails
# when a secret those suites use shows up in any of the saved logs.
# Usage: secret_logs.sh <log folder> <cloud_tests> <app_tests> [<node> <plugin test folder>]
set -u
logs="$1"; cloud_tests="$2"; app_tests="$3"; node="${4:-}"; plugins="${5:-}"
rm -rf "$logs"; mkdir -p "$logs"
status=0
"$cloud_tests" --gtest_filter='CloudForm*:CloudSettingsPage*:CloudConfig*' > "$logs/cloud_tests.log" 2>&1 || { echo "cloud_tests failed"; status=1; }
"$app_tests" --gtest_filter='CloudStoragePage.*' > "$logs/app_tests.log" 2>&1 || { echo "app_tests failed"; status=1; }
if [ -n "$node" ] && [ -d "$plugins/node_modules" ]; then
  for suite in cloud_artifact_config cloud_artifact_jobs; do
    (cd "$plugins" && "$node" --test --test-reporter=tap "$suite.test.mjs") > "$logs/$suite.log" 2>&1 || { echo "$suite failed"; status=1; }
  done
fi
for secret in s3cr3t-key page-secret-7Qx2 S3-SECRET-VALUE DAV-SECRET-VALUE HEADER-SECRET-VALUE; do
  if grep -rlF -- "$secret" "$logs"; then echo "the secret $secret is in the logs above"; status=1; fi
done
[ "$status" -eq 0 ] && echo "no secret in $(ls "$logs" | wc -l) saved logs"
exit "$status"
