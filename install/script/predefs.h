/* predefs: the predefined symbols and the conditions that read the machine
 * and the symbols. */
#ifndef SCRIPT_PREDEFS_H
#define SCRIPT_PREDEFS_H

class Script;

/* Reads "(", a condition and ")" from the reader and evaluates it at once.
 * Syntax errors are the reader's fatal errors. */
int evaluateIfCondition(Script *reader);

#endif
