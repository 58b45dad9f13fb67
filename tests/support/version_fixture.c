/* The code of the version fixture libraries: none is ever run. */
int versionFixtureUnused;
