/* A shared object without a version resource, for the version-text tests. */
int m4_no_version_marker = 1;
