// The constructors of the sixteen converters, one per table source; only the registry calls them.
#pragma once

#include "charsets/charsets.h"

namespace charsets {

Converter newISO_8859_1Converter();
Converter newISO_8859_2Converter();
Converter newISO_8859_3Converter();
Converter newISO_8859_4Converter();
Converter newISO_8859_5Converter();
Converter newISO_8859_6Converter();
Converter newISO_8859_7Converter();
Converter newISO_8859_8Converter();
Converter newISO_8859_9Converter();
Converter newISO_8859_10Converter();
Converter newISO_8859_11Converter();
Converter newISO_8859_13Converter();
Converter newISO_8859_14Converter();
Converter newISO_8859_15Converter();
Converter newISO_8859_16Converter();
Converter newWindows1252Converter();

}  // namespace charsets
