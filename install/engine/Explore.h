/* Explore: the directory chooser, where the user picks the folder the game
 * goes into, and the test that a typed folder can be made there.
 *
 * The chooser (dialog 1313) shows an edit field with the proposal and a
 * folder tree of the machine: the one My Computer entry of the desktop,
 * with the drives below it and their folders filled in as they are
 * expanded. Clicking a folder proposes a sub-folder for the game inside
 * it ("\Gloamhold", or the string symbol "partialpath" of the scripts).
 *
 * A path is taken only when it could be made: it is not on a CD-ROM, not
 * deeper than 7 backslashes, not longer than 200 characters, not the
 * installer's own source directory, and every missing folder on the way
 * can be created. The test creates those folders and removes them again
 * at once, so the disk is left as it was found. */
#ifndef ENGINE_EXPLORE_H
#define ENGINE_EXPLORE_H

#include <stddef.h>

/* A typed path may hold at most this many backslashes (a drive root and
 * seven levels) and this many characters. */
#define MAX_PATH_DEPTH   7
#define MAX_PATH_LENGTH  200

/* Shows the chooser, owned by the main window, with the proposal in its
 * edit field. 1 when a path was chosen: result (size bytes) holds it,
 * validated, without trailing backslashes or slashes. 0 when the user
 * cancelled (1223), or when the dialog could not be shown, which is
 * reported in dialog 1309. */
int chooseDirectory(char *result, size_t size, const char *proposal);

/* Whether the folder path could be made (see above). 0 with *reason the
 * dialog that says why: 1308 when a file stands where a folder must go,
 * 1310 otherwise. Creates nothing that stays. */
int validateTypedPath(const char *path, int *reason);

#endif
