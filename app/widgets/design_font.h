// The font the windows were designed with: a sans-serif face whose lines are
// a given number of pixels high. The design names a face that exists only on
// its own platform; asking for the style instead lets the font configuration
// pick what is installed (the setup script installs one with Cyrillic
// glyphs), and fitting the line height keeps the designed layout.
#pragma once

#include <QFont>

namespace nabor {

// The largest sans-serif font whose line height is at most `pixel_height`.
QFont DesignFont(int pixel_height);

}  // namespace nabor
