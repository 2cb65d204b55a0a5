// Colour themes: the palette record, the eight built-in palettes, the holder
// `OV` through which every view reads the active colours, the colour that
// stands for an id, the visual theme of the standard controls derived from a
// palette, and `ThemeController`, which switches the palette and tells the
// screens to rebuild.
#pragma once

#include <QColor>
#include <QMap>
#include <QObject>
#include <QRgb>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace vel::app {

enum class Brightness { dark, light };

// A named set of ten colours (32-bit ARGB) and a brightness. Immutable:
// `copyWith` makes a changed copy.
struct Palette {
  QString name;
  Brightness brightness = Brightness::dark;
  QRgb rail = 0;
  QRgb sidebar = 0;
  QRgb chat = 0;
  QRgb raised = 0;
  QRgb input = 0;
  QRgb border = 0;
  QRgb text = 0;
  QRgb muted = 0;
  QRgb faint = 0;
  QRgb accent = 0;

  [[nodiscard]] bool isDark() const { return brightness == Brightness::dark; }

  // A copy with the given name, accent and colours by name ("background" or
  // "chat", "raised" or "card", and the eight other field names). A
  // "background" entry also decides the brightness; an "accent" entry wins
  // over the accent argument.
  [[nodiscard]] Palette copyWith(std::optional<QRgb> accent = std::nullopt,
                                 const QMap<QString, QRgb>& colors = {},
                                 std::optional<QString> name = std::nullopt) const;

  friend bool operator==(const Palette&, const Palette&) = default;
};

// The eight built-in palettes in the order of the theme lists; the first,
// "Airy Dark", is the default and the first dark one, "Airy" the first light
// one.
const std::vector<Palette>& builtinPalettes();

// The standard sRGB relative luminance of a colour, 0 (black) to 1 (white).
double relativeLuminance(QRgb color);

// The visual theme of the toolkit's standard controls, built from a
// palette. "surface" backgrounds are `raised` on dark palettes and white on
// light ones. Sizes are logical pixels; alphas are part of the colours.
struct VisualTheme {
  Q_GADGET
  Q_PROPERTY(bool dark MEMBER dark)
  Q_PROPERTY(QColor primary MEMBER primary)
  Q_PROPERTY(QColor surface MEMBER surface)
  Q_PROPERTY(QColor error MEMBER error)
  Q_PROPERTY(QColor pageBackground MEMBER pageBackground)
  Q_PROPERTY(QColor divider MEMBER divider)
  Q_PROPERTY(QColor dialogBackground MEMBER dialogBackground)
  Q_PROPERTY(int dialogElevation MEMBER dialogElevation)
  Q_PROPERTY(int dialogRadius MEMBER dialogRadius)
  Q_PROPERTY(QColor cardBackground MEMBER cardBackground)
  Q_PROPERTY(int cardElevation MEMBER cardElevation)
  Q_PROPERTY(int cardMargin MEMBER cardMargin)
  Q_PROPERTY(int cardRadius MEMBER cardRadius)
  Q_PROPERTY(QColor cardOutline MEMBER cardOutline)
  Q_PROPERTY(int cardOutlineWidth MEMBER cardOutlineWidth)
  Q_PROPERTY(QColor menuBackground MEMBER menuBackground)
  Q_PROPERTY(int menuRadius MEMBER menuRadius)
  Q_PROPERTY(int menuElevation MEMBER menuElevation)
  Q_PROPERTY(QColor sheetBackground MEMBER sheetBackground)
  Q_PROPERTY(int sheetTopRadius MEMBER sheetTopRadius)
  Q_PROPERTY(int filledButtonPaddingH MEMBER filledButtonPaddingH)
  Q_PROPERTY(int filledButtonPaddingV MEMBER filledButtonPaddingV)
  Q_PROPERTY(QColor outlinedButtonOutline MEMBER outlinedButtonOutline)
  Q_PROPERTY(int outlinedButtonPaddingH MEMBER outlinedButtonPaddingH)
  Q_PROPERTY(int outlinedButtonPaddingV MEMBER outlinedButtonPaddingV)
  Q_PROPERTY(QColor chipBackground MEMBER chipBackground)
  Q_PROPERTY(QColor chipSelectedBackground MEMBER chipSelectedBackground)
  Q_PROPERTY(QColor chipOutline MEMBER chipOutline)
  Q_PROPERTY(int listRowRadius MEMBER listRowRadius)
  Q_PROPERTY(int navBarHeight MEMBER navBarHeight)
  Q_PROPERTY(QColor navBarBackground MEMBER navBarBackground)
  Q_PROPERTY(int navBarElevation MEMBER navBarElevation)
  Q_PROPERTY(QColor navBarIndicator MEMBER navBarIndicator)
  Q_PROPERTY(int navBarLabelSize MEMBER navBarLabelSize)
  Q_PROPERTY(int navBarLabelWeight MEMBER navBarLabelWeight)
  Q_PROPERTY(QColor navBarLabelColor MEMBER navBarLabelColor)
  Q_PROPERTY(QColor topBarBackground MEMBER topBarBackground)
  Q_PROPERTY(QColor topBarForeground MEMBER topBarForeground)
  Q_PROPERTY(int topBarElevation MEMBER topBarElevation)
  Q_PROPERTY(int topBarTitleSize MEMBER topBarTitleSize)
  Q_PROPERTY(int topBarTitleWeight MEMBER topBarTitleWeight)
  Q_PROPERTY(QColor topBarTitleColor MEMBER topBarTitleColor)
  Q_PROPERTY(QColor tooltipBackground MEMBER tooltipBackground)
  Q_PROPERTY(int tooltipRadius MEMBER tooltipRadius)
  Q_PROPERTY(QColor tooltipText MEMBER tooltipText)
  Q_PROPERTY(int tooltipTextSize MEMBER tooltipTextSize)
  Q_PROPERTY(QColor fieldFill MEMBER fieldFill)
  Q_PROPERTY(int fieldRadius MEMBER fieldRadius)
  Q_PROPERTY(QColor fieldFocusOutline MEMBER fieldFocusOutline)
  Q_PROPERTY(double fieldFocusOutlineWidth MEMBER fieldFocusOutlineWidth)
  Q_PROPERTY(int fieldPaddingH MEMBER fieldPaddingH)
  Q_PROPERTY(int fieldPaddingV MEMBER fieldPaddingV)
  Q_PROPERTY(int bodyLargeSize MEMBER bodyLargeSize)
  Q_PROPERTY(int bodySize MEMBER bodySize)
  Q_PROPERTY(double bodyLineHeight MEMBER bodyLineHeight)
  Q_PROPERTY(QColor bodyColor MEMBER bodyColor)

 public:
  bool dark = true;
  // Colour scheme: the accent is the seed and the primary colour.
  QColor primary;
  QColor surface;
  QColor error;
  QColor pageBackground;
  QColor divider;
  QColor dialogBackground;
  int dialogElevation = 8;
  int dialogRadius = 22;
  QColor cardBackground;
  int cardElevation = 0;
  int cardMargin = 0;
  int cardRadius = 16;
  QColor cardOutline;
  int cardOutlineWidth = 1;
  QColor menuBackground;
  int menuRadius = 14;
  int menuElevation = 6;
  QColor sheetBackground;
  int sheetTopRadius = 24;  // the bottom corners are square
  int filledButtonPaddingH = 20;
  int filledButtonPaddingV = 14;
  QColor outlinedButtonOutline;
  int outlinedButtonPaddingH = 18;
  int outlinedButtonPaddingV = 14;
  QColor chipBackground;
  QColor chipSelectedBackground;
  QColor chipOutline;
  int listRowRadius = 12;
  int navBarHeight = 68;
  QColor navBarBackground;
  int navBarElevation = 0;
  QColor navBarIndicator;
  int navBarLabelSize = 12;
  int navBarLabelWeight = 600;
  QColor navBarLabelColor;
  QColor topBarBackground;
  QColor topBarForeground;
  int topBarElevation = 0;
  int topBarTitleSize = 19;
  int topBarTitleWeight = 700;
  QColor topBarTitleColor;
  QColor tooltipBackground;
  int tooltipRadius = 6;
  QColor tooltipText;
  int tooltipTextSize = 12;
  QColor fieldFill;
  int fieldRadius = 14;
  QColor fieldFocusOutline;
  double fieldFocusOutlineWidth = 1.5;
  int fieldPaddingH = 16;
  int fieldPaddingV = 14;
  int bodyLargeSize = 16;
  int bodySize = 15;
  double bodyLineHeight = 1.45;
  QColor bodyColor;

  static VisualTheme from(const Palette& p);
};

// The active palette and the colours every view reads while it builds.
class OV {
 public:
  OV() = delete;

  // The active palette; "Airy Dark" until the first `ThemeController::apply`.
  static const Palette& p();

  static QRgb rail() { return p().rail; }
  static QRgb sidebar() { return p().sidebar; }
  static QRgb chat() { return p().chat; }
  static QRgb raised() { return p().raised; }
  static QRgb input() { return p().input; }
  static QRgb border() { return p().border; }
  static QRgb text() { return p().text; }
  static QRgb muted() { return p().muted; }
  static QRgb faint() { return p().faint; }
  static QRgb accent() { return p().accent; }
  // The tint of a selected row: the accent at alpha 0.22 (dark) or 0.11 (light).
  static QRgb selected();
  // The tint of a row under the pointer.
  static QRgb hover();
  // The colour that stands for a user, server or other entity; the same for
  // an id and its negation, and the same on every palette.
  static QRgb forId(std::int64_t id);
  static VisualTheme theme() { return VisualTheme::from(p()); }

 private:
  friend class ThemeController;
  static void setPalette(const Palette& palette);
};

// `color` with its alpha replaced by `alpha` (0 to 1), as 8 bits rounded.
QRgb withAlpha(QRgb color, double alpha);

// Switches the active palette and tells every listener. One instance for
// the process; QML reads it as the singleton `Theme`.
class ThemeController : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Theme)
  QML_SINGLETON
  Q_PROPERTY(int revision READ revision NOTIFY changed)
  Q_PROPERTY(QString name READ name NOTIFY changed)
  Q_PROPERTY(bool dark READ dark NOTIFY changed)
  Q_PROPERTY(QColor rail READ rail NOTIFY changed)
  Q_PROPERTY(QColor sidebar READ sidebar NOTIFY changed)
  Q_PROPERTY(QColor chat READ chat NOTIFY changed)
  Q_PROPERTY(QColor raised READ raised NOTIFY changed)
  Q_PROPERTY(QColor input READ input NOTIFY changed)
  Q_PROPERTY(QColor border READ border NOTIFY changed)
  Q_PROPERTY(QColor text READ text NOTIFY changed)
  Q_PROPERTY(QColor muted READ muted NOTIFY changed)
  Q_PROPERTY(QColor faint READ faint NOTIFY changed)
  Q_PROPERTY(QColor accent READ accent NOTIFY changed)
  Q_PROPERTY(QColor selected READ selected NOTIFY changed)
  Q_PROPERTY(QColor hover READ hover NOTIFY changed)
  Q_PROPERTY(vel::app::VisualTheme theme READ theme NOTIFY changed)

 public:
  static ThemeController& instance();
  // The QML singleton factory: the process's one instance, owned by C++.
  static ThemeController* create(QQmlEngine* qml, QJSEngine* js);

  // Makes the palette active and raises `revision`, also when the palette
  // is already the active one.
  void apply(const Palette& palette);

  [[nodiscard]] int revision() const { return revision_; }
  [[nodiscard]] QString name() const { return OV::p().name; }
  [[nodiscard]] bool dark() const { return OV::p().isDark(); }
  [[nodiscard]] QColor rail() const { return QColor::fromRgba(OV::rail()); }
  [[nodiscard]] QColor sidebar() const { return QColor::fromRgba(OV::sidebar()); }
  [[nodiscard]] QColor chat() const { return QColor::fromRgba(OV::chat()); }
  [[nodiscard]] QColor raised() const { return QColor::fromRgba(OV::raised()); }
  [[nodiscard]] QColor input() const { return QColor::fromRgba(OV::input()); }
  [[nodiscard]] QColor border() const { return QColor::fromRgba(OV::border()); }
  [[nodiscard]] QColor text() const { return QColor::fromRgba(OV::text()); }
  [[nodiscard]] QColor muted() const { return QColor::fromRgba(OV::muted()); }
  [[nodiscard]] QColor faint() const { return QColor::fromRgba(OV::faint()); }
  [[nodiscard]] QColor accent() const { return QColor::fromRgba(OV::accent()); }
  [[nodiscard]] QColor selected() const { return QColor::fromRgba(OV::selected()); }
  [[nodiscard]] QColor hover() const { return QColor::fromRgba(OV::hover()); }
  [[nodiscard]] VisualTheme theme() const { return OV::theme(); }

  Q_INVOKABLE QColor forId(qint64 id) const { return QColor::fromRgba(OV::forId(id)); }

 Q_SIGNALS:
  void changed();

 private:
  ThemeController() = default;

  int revision_ = 0;
};

}  // namespace vel::app
