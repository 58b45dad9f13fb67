/* Actions: the dispatcher of the event actions of the visual script. */
#ifndef VISUAL_ACTIONS_H
#define VISUAL_ACTIONS_H

/* Runs the action of code with its argument (none, a word or a word list;
 * the event owns it). 1 or 0 as the action gives. */
int runAction(int code, const char *argument);

#endif
