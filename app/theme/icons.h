#pragma once

// Icons drawn from the shipped Material Icons font: the same glyphs on every platform, sharp at any
// scale and recoloured for the theme (or for a selected row) at paint time.

#include <QColor>
#include <QFont>
#include <QIcon>

class QPainter;
class QRectF;
class QWidget;

namespace quorvane::app::icons {

// Code points of the glyphs the views use.
namespace glyph {
inline constexpr char16_t list = 0xe896;
inline constexpr char16_t monitorHeart = 0xeaa2;
inline constexpr char16_t refresh = 0xe5d5;
inline constexpr char16_t settings = 0xe8b8;
inline constexpr char16_t error = 0xe000;
inline constexpr char16_t errorOutline = 0xe001;
inline constexpr char16_t warning = 0xe002;
inline constexpr char16_t info = 0xe88e;
inline constexpr char16_t schedule = 0xe8b5;
inline constexpr char16_t timer = 0xe425;
inline constexpr char16_t circle = 0xef4a;
inline constexpr char16_t dot = 0xe061; // small filled circle
inline constexpr char16_t radioUnchecked = 0xe836;
inline constexpr char16_t close = 0xe5cd;
inline constexpr char16_t check = 0xe5ca;
inline constexpr char16_t checkCircle = 0xe86c;
inline constexpr char16_t cancel = 0xe5c9;
inline constexpr char16_t expandMore = 0xe5cf;
inline constexpr char16_t expandLess = 0xe5ce;
inline constexpr char16_t arrowDropDown = 0xe5c5;
inline constexpr char16_t chevronRight = 0xe5cc;
inline constexpr char16_t folder = 0xe2c7;
inline constexpr char16_t folderOpen = 0xe2c8;
inline constexpr char16_t add = 0xe145;
inline constexpr char16_t remove = 0xe15b;
inline constexpr char16_t deleteForever = 0xe92b;
inline constexpr char16_t search = 0xe8b6;
inline constexpr char16_t copy = 0xe14d;
inline constexpr char16_t openInNew = 0xe89e;
inline constexpr char16_t storage = 0xe1db;
inline constexpr char16_t dns = 0xe875;
inline constexpr char16_t memory = 0xe322;
inline constexpr char16_t speed = 0xe9e4;
inline constexpr char16_t bugReport = 0xe868;
inline constexpr char16_t code = 0xe86f;
inline constexpr char16_t description = 0xe873;
inline constexpr char16_t link = 0xe157;
inline constexpr char16_t logout = 0xe9ba;
inline constexpr char16_t person = 0xe7fd;
inline constexpr char16_t mail = 0xe158;
inline constexpr char16_t lock = 0xe897;
inline constexpr char16_t visibility = 0xe8f4;
inline constexpr char16_t visibilityOff = 0xe8f5;
inline constexpr char16_t cloudOff = 0xe2c1;
inline constexpr char16_t helpOutline = 0xe8fd;
inline constexpr char16_t arrowForward = 0xe5c8;
inline constexpr char16_t arrowBack = 0xe5c4;
inline constexpr char16_t syncAlt = 0xea18;
inline constexpr char16_t playArrow = 0xe037;
inline constexpr char16_t pause = 0xe034;
inline constexpr char16_t bookmark = 0xe866;
inline constexpr char16_t bookmarkBorder = 0xe867;
inline constexpr char16_t deleteOutline = 0xe92e;
inline constexpr char16_t undo = 0xe166;
} // namespace glyph

// Registers the embedded icon font and returns its family (empty when the embedded file could not be
// read); Fonts::load() calls it. Safe to call more than once.
QString load();
// The icon font at a pixel size.
QFont font(int pixelSize);
// Paints a glyph centred in `rect` (the glyph's box is the smaller side of `rect`).
void paint(QPainter& painter, const QRectF& rect, char16_t codePoint, const QColor& color);
// An icon of a glyph in one colour, drawn sharply at whatever size and pixel ratio it is asked for;
// the disabled mode uses `disabledColor` (or a faded `color`).
QIcon icon(char16_t codePoint, const QColor& color, const QColor& disabledColor = {});
// An icon in the palette's text colour of `widget` (or of the application when null).
QIcon themed(char16_t codePoint, const QWidget* widget = nullptr);

} // namespace quorvane::app::icons
