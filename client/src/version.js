// The library's version: the project's, as its package carries it.
export const VERSION = '1.0.3';
