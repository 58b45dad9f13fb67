/* IScript: the install script, which records what an installation
 * changes; the installer then carries the records out. */
#ifndef ENGINE_ISCRIPT_H
#define ENGINE_ISCRIPT_H

/* Reads the named install script and, with perform set, carries out what
 * it records under the progress dialog; 1 on success. */
int runInstallScript(const char *name, int perform);

#endif
