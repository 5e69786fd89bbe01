// The library's version: semver of its own JavaScript API, as its package carries it.
export const VERSION = '1.1.0';
