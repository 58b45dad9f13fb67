/* Plan: the dry run of an install script, for disc authors.
 *
 *   insplan [--disc <folder>] [--set <name>=<value>]... <script>
 *
 * Reads the install script from the disc's setup archives exactly as the
 * installer does (the same disc recognition, the media cache, the install
 * script's reader and its operation records) and prints its to-do list:
 * every record with its source (setup archives or disc file, and which
 * disc), its destination and its size; the space the run needs on each
 * drive against the drive's free space; and the checks that the
 * installer's pre-run test and its run would fail: missing sources, too
 * little space, folders where files go and files where folders go, moves
 * onto existing targets or of things that are not there, deletions that
 * cannot succeed, destinations on drives that cannot be written, features
 * this build does not carry out. Problems of a record in a "noncritical"
 * part are only warnings: the installer logs them and goes on.
 *
 * Nothing is changed on the machine: the questions of the script are
 * answered without showing anything (a directory prompt takes the value
 * given with --set for its symbol, else the symbol's value, else the
 * installer's default folder; a message box its named --set answer, else
 * its first button, as Enter would), the typed-path test and the
 * uninstall file's probe are made by looking only, and no record is
 * performed. No box or dialog is shown: a syntax error is printed with
 * its text and line (the installer's reader ends there).
 *
 * Exit codes: 0 the plan is clean (warnings allowed), 1 a check fails,
 * 2 the command line is wrong or no disc is found, 3 the script stops
 * before its end (a syntax error, a statement that fails, "fail"). */
#ifndef PLAN_PLAN_H
#define PLAN_PLAN_H

#define PLAN_CLEAN        0
#define PLAN_CHECKS_FAIL  1
#define PLAN_USAGE        2
#define PLAN_SCRIPT_STOPS 3

/* Where the plan's text goes, a line at a time (each line ends with "\n"). */
typedef void (*PlanWriter)(void *context, const char *text);

/* Runs the dry run for the arguments (without the program's name) and
 * returns its exit code. The program's state it sets up (disc state,
 * symbol table, media cache, seams) is released again before it returns.
 * A syntax error ends the process with PLAN_SCRIPT_STOPS after its
 * report, as the installer's reader ends the program. */
int planMain(int argc, char **argv, PlanWriter write, void *context);

#endif
