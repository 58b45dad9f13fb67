/* Sound: the wave sounds of the menu, played from memory. */
#ifndef VISUAL_SOUND_H
#define VISUAL_SOUND_H

/* Plays the wave data asynchronously; 0 when it cannot be played. */
int playSound(const void *data, int interruptible, int owned);
/* Stops whatever plays and releases the sound owned by the player. */
void stopSound(void);

#endif
