/* Names shared by the launcher tests and launcher_probe.exe. */
#ifndef TESTS_LAUNCHER_PROBE_H
#define TESTS_LAUNCHER_PROBE_H

/* Set by the probe once its record file is written (manual reset, created by
 * the test). */
#define PROBE_RECORDED_EVENT "GH_PROBE_RECORDED"

/* Set by the test to end a probe that holds the installer's event. */
#define PROBE_RELEASE_EVENT "GH_PROBE_RELEASE"

#endif
