/* Prompts: the licence agreement, the offer to register the product on the
 * maker's web site and the offer to read the readme file. Each is a modal
 * dialog or message box owned by the given window (the main window when
 * none is given). Texts are shown exactly as they are passed. Main thread
 * only. */
#ifndef ENGINE_PROMPTS_H
#define ENGINE_PROMPTS_H

#include <windows.h>

/* Dialog 1314 with the text: 1 when the user accepts, 0 when he declines
 * or closes the dialog. Null text: 87 and 0. */
int showLicense(const char *text, HWND owner);
/* The Yes/No question of string 1003: 1 for Yes. */
int askRegister(HWND owner);
/* The Yes/No question of string 1006 and, on Yes, dialog 1318 with the
 * text. Always 1 (null text: 87 and 0). */
int offerReadme(const char *text, HWND owner);

#endif
