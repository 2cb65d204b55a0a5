/*
 * Holds one process-wide palette and derives from it the other colours that views read. The `OV`
 * accessors and `VisualTheme::from` work from that palette when they are called, so nothing
 * derived is stored here and a switch needs no cache cleared. `ThemeController::apply` replaces
 * the palette and then signals, which makes QML bindings read the getters again. Until then the
 * first built-in palette is active.
 */
#include "app/content/theme.hpp"

#include <QJSEngine>
#include <QQmlEngine>
#include <array>
#include <cmath>
#include <cstdlib>

namespace vel::app {

namespace {

// The array is positional and follows the field order of `Palette` from `rail` to `accent`; two
// swapped entries still compile and merely show the wrong colours.
Palette make(const char* name, Brightness brightness, std::array<QRgb, 10> c) {
  return Palette{QString::fromLatin1(name),
                 brightness,
                 c[0],
                 c[1],
                 c[2],
                 c[3],
                 c[4],
                 c[5],
                 c[6],
                 c[7],
                 c[8],
                 c[9]};
}

constexpr Brightness kDark = Brightness::dark;
constexpr Brightness kLight = Brightness::light;

// The active palette, process-wide.
Palette& active() {
  // A copy of the list's first entry, made on the first call, so later assignments leave the
  // built-in list unchanged.
  static Palette palette = builtinPalettes().front();
  return palette;
}

// Undoes the sRGB transfer curve for one 0 to 255 channel. Values up to 10 (10 / 255 = 0.0392)
// take the linear branch, 11 and above the power branch.
double linearChannel(int value) {
  const double c = value / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

const std::vector<Palette>& builtinPalettes() {
  // Columns: rail, sidebar, chat, raised, input, border, text, muted, faint, accent.
  static const std::vector<Palette> palettes = {
      make("Airy Dark", kDark,
           {0xFF17191F, 0xFF15171C, 0xFF1B1E24, 0xFF22252D, 0xFF262A33, 0xFF2C3039, 0xFFEAECF1,
            0xFFA3A9B8, 0xFF6F7686, 0xFF7D8CFF}),
      make("Airy", kLight,
           {0xFFFBFBFD, 0xFFF6F7FA, 0xFFFFFFFF, 0xFFF4F5F9, 0xFFF0F2F6, 0xFFE7E9EF, 0xFF1E2230,
            0xFF606779, 0xFF9AA1B2, 0xFF4F6BED}),
      make("Midnight", kDark,
           {0xFF0B0D12, 0xFF12141B, 0xFF181B24, 0xFF1F2330, 0xFF232838, 0xFF262B3A, 0xFFEDEFF5,
            0xFF9AA0B4, 0xFF6B7186, 0xFF6C7CFF}),
      make("AMOLED", kDark,
           {0xFF000000, 0xFF060607, 0xFF000000, 0xFF111215, 0xFF15161B, 0xFF1D1F27, 0xFFEDEDF2,
            0xFF9A9CA8, 0xFF666977, 0xFF8B5CF6}),
      make("Ocean", kDark,
           {0xFF06131F, 0xFF0A1B2B, 0xFF0E2236, 0xFF142C45, 0xFF17324E, 0xFF1C3A59, 0xFFE6F1FB,
            0xFF93AFC9, 0xFF64809A, 0xFF22D3EE}),
      make("Forest", kDark,
           {0xFF0A120D, 0xFF0F1A13, 0xFF13211A, 0xFF1A2C22, 0xFF1D3227, 0xFF22392C, 0xFFE8F3EC,
            0xFF99B5A3, 0xFF6A8574, 0xFF34D399}),
      make("Sunset", kDark,
           {0xFF140B14, 0xFF1C1020, 0xFF231428, 0xFF2E1A34, 0xFF331D3A, 0xFF3B2242, 0xFFF8ECF4,
            0xFFC3A2B8, 0xFF8E6F86, 0xFFFB7185}),
      make("Light", kLight,
           {0xFFE3E6EE, 0xFFF1F3F8, 0xFFFFFFFF, 0xFFF4F5FA, 0xFFECEEF4, 0xFFDCE0EA, 0xFF1A1C24,
            0xFF5A5F70, 0xFF8A8F9F, 0xFF4F5BFF}),
  };
  return palettes;
}

double relativeLuminance(QRgb color) {
  // The weights add up to 1, so white gives 1; alpha plays no part.
  return 0.2126 * linearChannel(qRed(color)) + 0.7152 * linearChannel(qGreen(color)) +
         0.0722 * linearChannel(qBlue(color));
}

QRgb withAlpha(QRgb color, double alpha) {
  // For example 0.14 * 255 = 35.7 becomes 36. `alpha` must lie within 0 to 1, because `qRgba`
  // keeps only the low eight bits.
  const int a = static_cast<int>(std::lround(alpha * 255.0));
  return qRgba(qRed(color), qGreen(color), qBlue(color), a);
}

Palette Palette::copyWith(std::optional<QRgb> accentArg, const QMap<QString, QRgb>& colors,
                          std::optional<QString> newName) const {
  Palette out = *this;
  // Overwrites a field only when its key is present, so missing names keep this palette's colour
  // and unknown names are ignored.
  const auto pick = [&colors](const char* key, QRgb& field) {
    const auto it = colors.constFind(QString::fromLatin1(key));
    if (it != colors.constEnd())
      field = it.value();
  };
  if (newName)
    out.name = *newName;
  const auto background = colors.constFind(QStringLiteral("background"));
  // Only "background" sets the brightness; "chat" alone changes the same colour but keeps the old
  // one. Mid grey 0xFF808080 has a luminance of about 0.22 and so counts as dark.
  if (background != colors.constEnd())
    out.brightness =
        relativeLuminance(background.value()) > 0.5 ? Brightness::light : Brightness::dark;
  pick("rail", out.rail);
  pick("sidebar", out.sidebar);
  pick("input", out.input);
  pick("border", out.border);
  pick("text", out.text);
  pick("muted", out.muted);
  pick("faint", out.faint);
  // "background" wins over "chat", "raised" over "card": pick the weaker first.
  pick("chat", out.chat);
  pick("background", out.chat);
  pick("card", out.raised);
  pick("raised", out.raised);
  if (accentArg)
    out.accent = *accentArg;
  pick("accent", out.accent);
  return out;
}

VisualTheme VisualTheme::from(const Palette& p) {
  const auto c = [](QRgb rgb) {
    return QColor::fromRgba(rgb);
  };
  const QRgb surface = p.isDark() ? p.raised : 0xFFFFFFFF;
  // Only colours and the dark flag are assigned below; sizes, radii and elevations keep their
  // member defaults on every palette.
  VisualTheme t;
  t.dark = p.isDark();
  t.primary = c(p.accent);
  t.surface = c(p.chat);
  t.error = c(0xFFF2545B);
  t.pageBackground = c(p.chat);
  t.divider = c(p.border);
  t.dialogBackground = c(surface);
  t.cardBackground = c(surface);
  t.cardOutline = c(p.border);
  t.menuBackground = c(surface);
  t.sheetBackground = c(surface);
  t.outlinedButtonOutline = c(p.border);
  t.chipBackground = c(surface);
  t.chipSelectedBackground = c(withAlpha(p.accent, 0.14));
  t.chipOutline = c(p.border);
  t.navBarBackground = c(p.rail);
  t.navBarIndicator = c(withAlpha(p.accent, 0.14));
  t.navBarLabelColor = c(p.muted);
  t.topBarBackground = c(p.chat);
  t.topBarForeground = c(p.text);
  t.topBarTitleColor = c(p.text);
  // Both backgrounds are near black, so the fixed white tooltip text stays readable on light
  // palettes too.
  t.tooltipBackground = c(p.isDark() ? 0xFF000000 : 0xFF1A1C24);
  t.tooltipText = c(0xFFFFFFFF);
  t.fieldFill = c(p.input);
  t.fieldFocusOutline = c(withAlpha(p.accent, 0.6));
  t.bodyColor = c(p.text);
  return t;
}

const Palette& OV::p() {
  return active();
}

void OV::setPalette(const Palette& palette) {
  // Assigns in place, so references obtained from `p()` stay valid and show the new palette. It
  // sends no signal; `ThemeController::apply` does that.
  active() = palette;
}

QRgb OV::selected() {
  return withAlpha(p().accent, p().isDark() ? 0.22 : 0.11);
}

QRgb OV::hover() {
  // The top byte is alpha: white at 16 / 255 lightens dark rows, a dark blue at 10 / 255 shades
  // light ones.
  return p().isDark() ? 0x10FFFFFF : 0x0A1E2230;
}

QRgb OV::forId(std::int64_t id) {
  static constexpr std::array<QRgb, 8> kColors = {0xFF6C7CFF, 0xFF22D3EE, 0xFF34D399, 0xFFF59E0B,
                                                  0xFFF472B6, 0xFFA78BFA, 0xFFF87171, 0xFF60A5FA};
  // The remainder's magnitude is that of |id| mod 8, also for the lowest id,
  // whose absolute value does not fit.
  return kColors[static_cast<std::size_t>(std::abs(id % 8))];
}

ThemeController& ThemeController::instance() {
  static ThemeController* controller = new ThemeController;  // lives as long as the process
  return *controller;
}

ThemeController* ThemeController::create(QQmlEngine*, QJSEngine*) {
  ThemeController* controller = &instance();
  // Without this the QML engine could take ownership and delete the instance that C++ code still
  // uses.
  QJSEngine::setObjectOwnership(controller, QJSEngine::CppOwnership);
  return controller;
}

void ThemeController::apply(const Palette& palette) {
  // The palette must be in place before `changed` is emitted, since directly connected listeners
  // read the new colours during the emit.
  OV::setPalette(palette);
  ++revision_;
  Q_EMIT changed();
}

}  // namespace vel::app
