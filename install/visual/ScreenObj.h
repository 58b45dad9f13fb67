/* Screen objects: the screens, items, buttons, texts, conditions and
 * events the visual script defines. */
#ifndef VISUAL_SCREENOBJ_H
#define VISUAL_SCREENOBJ_H

/* The default templates of the visual script, each a new object with
 * default settings; none when it cannot be made. */
void *newDefaultButton(void);
void *newDefaultText(void);
void *newDefaultItem(void);

#endif
