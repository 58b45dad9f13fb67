/* Video: the full-screen video players of the menu's "playflic" (Smacker)
 * and "playbink" (Bink) events. */
#ifndef VISUAL_VIDEO_H
#define VISUAL_VIDEO_H

/* Plays the videos of the word list one after another; 1 or 0 as the
 * player gives. */
int playSmackerList(const char *files);
int playBinkList(const char *files);

#endif
