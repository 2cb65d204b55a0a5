// Colour themes: the built-in palettes, the colour by id, copyWith, the row
// tints, the visual theme and the controller's change notification.
#include "app/content/theme.hpp"

#include <QSignalSpy>
#include <QtTest>

using namespace vel::app;

class ThemeTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void builtinPalettes_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<uint>("rail");
    QTest::addColumn<uint>("chat");
    QTest::addColumn<uint>("accent");
    QTest::newRow("Airy Dark") << 0 << "Airy Dark" << true << 0xFF17191Fu << 0xFF1B1E24u
                               << 0xFF7D8CFFu;
    QTest::newRow("Airy") << 1 << "Airy" << false << 0xFFFBFBFDu << 0xFFFFFFFFu << 0xFF4F6BEDu;
    QTest::newRow("Midnight") << 2 << "Midnight" << true << 0xFF0B0D12u << 0xFF181B24u
                              << 0xFF6C7CFFu;
    QTest::newRow("AMOLED") << 3 << "AMOLED" << true << 0xFF000000u << 0xFF000000u << 0xFF8B5CF6u;
    QTest::newRow("Ocean") << 4 << "Ocean" << true << 0xFF06131Fu << 0xFF0E2236u << 0xFF22D3EEu;
    QTest::newRow("Forest") << 5 << "Forest" << true << 0xFF0A120Du << 0xFF13211Au << 0xFF34D399u;
    QTest::newRow("Sunset") << 6 << "Sunset" << true << 0xFF140B14u << 0xFF231428u << 0xFFFB7185u;
    QTest::newRow("Light") << 7 << "Light" << false << 0xFFE3E6EEu << 0xFFFFFFFFu << 0xFF4F5BFFu;
  }
  void builtinPalettes() {
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(bool, dark);
    QFETCH(uint, rail);
    QFETCH(uint, chat);
    QFETCH(uint, accent);
    QCOMPARE(vel::app::builtinPalettes().size(), 8u);
    const Palette& p = vel::app::builtinPalettes()[static_cast<std::size_t>(index)];
    QCOMPARE(p.name, name);
    QCOMPARE(p.isDark(), dark);
    QCOMPARE(p.rail, rail);
    QCOMPARE(p.chat, chat);
    QCOMPARE(p.accent, accent);
  }

  // Every field of one palette in order, so a shifted column shows.
  void paletteFieldOrder() {
    const Palette& p = vel::app::builtinPalettes()[4];  // Ocean
    const QList<QRgb> fields = {p.rail,   p.sidebar, p.chat,  p.raised, p.input,
                                p.border, p.text,    p.muted, p.faint,  p.accent};
    const QList<QRgb> expected = {0xFF06131F, 0xFF0A1B2B, 0xFF0E2236, 0xFF142C45, 0xFF17324E,
                                  0xFF1C3A59, 0xFFE6F1FB, 0xFF93AFC9, 0xFF64809A, 0xFF22D3EE};
    QCOMPARE(fields, expected);
  }

  void forId_data() {
    QTest::addColumn<qint64>("id");
    QTest::addColumn<uint>("color");
    QTest::newRow("0") << qint64(0) << 0xFF6C7CFFu;
    QTest::newRow("8") << qint64(8) << 0xFF6C7CFFu;
    QTest::newRow("-8") << qint64(-8) << 0xFF6C7CFFu;
    QTest::newRow("-1") << qint64(-1) << 0xFF22D3EEu;
    QTest::newRow("7") << qint64(7) << 0xFF60A5FAu;
    QTest::newRow("13") << qint64(13) << 0xFFA78BFAu;
    QTest::newRow("max") << std::numeric_limits<qint64>::max() << 0xFF60A5FAu;  // 2^63-1 mod 8 = 7
    QTest::newRow("min") << std::numeric_limits<qint64>::min() << 0xFF6C7CFFu;
  }
  void forId() {
    QFETCH(qint64, id);
    QFETCH(uint, color);
    QCOMPARE(OV::forId(id), color);
  }

  void copyWith() {
    const Palette& airyDark = vel::app::builtinPalettes()[0];

    // A white background alone: light, chat white, everything else kept.
    const Palette white =
        airyDark.copyWith(std::nullopt, {{QStringLiteral("background"), 0xFFFFFFFF}});
    QCOMPARE(white.brightness, Brightness::light);
    QCOMPARE(white.chat, 0xFFFFFFFFu);
    Palette expected = airyDark;
    expected.brightness = Brightness::light;
    expected.chat = 0xFFFFFFFF;
    QCOMPARE(white, expected);

    // "chat" without "background": chat changes, brightness stays.
    const Palette chat = airyDark.copyWith(std::nullopt, {{QStringLiteral("chat"), 0xFFFFFFFF}});
    QCOMPARE(chat.chat, 0xFFFFFFFFu);
    QCOMPARE(chat.brightness, Brightness::dark);

    // "background" wins over "chat", "raised" over "card".
    const Palette both =
        airyDark.copyWith(std::nullopt, {{QStringLiteral("chat"), 0xFF111111},
                                         {QStringLiteral("background"), 0xFF222222},
                                         {QStringLiteral("card"), 0xFF333333},
                                         {QStringLiteral("raised"), 0xFF444444}});
    QCOMPARE(both.chat, 0xFF222222u);
    QCOMPARE(both.raised, 0xFF444444u);
    QCOMPARE(airyDark.copyWith(std::nullopt, {{QStringLiteral("card"), 0xFF333333}}).raised,
             0xFF333333u);

    // The accent argument, and an "accent" entry that wins over it.
    QCOMPARE(airyDark.copyWith(0xFF010203).accent, 0xFF010203u);
    QCOMPARE(airyDark.copyWith(0xFF010203, {{QStringLiteral("accent"), 0xFF040506}}).accent,
             0xFF040506u);

    // The name; nothing changed in place.
    QCOMPARE(airyDark.copyWith(std::nullopt, {}, QStringLiteral("Mine")).name,
             QStringLiteral("Mine"));
    QCOMPARE(vel::app::builtinPalettes()[0].name, QStringLiteral("Airy Dark"));
  }

  void luminance() {
    QCOMPARE(relativeLuminance(0xFFFFFFFF), 1.0);
    QCOMPARE(relativeLuminance(0xFF000000), 0.0);
    // Mid grey 0x808080 is 0.2158 in sRGB: dark.
    QVERIFY(qAbs(relativeLuminance(0xFF808080) - 0.2158605) < 1e-6);
  }

  // The tints, the visual theme and the controller, on one palette switch.
  // Runs last of the cases that read OV: it leaves "Airy Dark" active again.
  void controllerSwitchesPalette() {
    ThemeController& controller = ThemeController::instance();
    QCOMPARE(OV::p().name, QStringLiteral("Airy Dark"));
    QCOMPARE(OV::selected(), qRgba(0x7D, 0x8C, 0xFF, 56));  // alpha 0.22
    QCOMPARE(OV::hover(), 0x10FFFFFFu);
    QCOMPARE(OV::theme().dialogBackground, QColor::fromRgba(0xFF22252D));  // raised

    QSignalSpy spy(&controller, &ThemeController::changed);
    const int before = controller.revision();
    const Palette& airy = vel::app::builtinPalettes()[1];
    controller.apply(airy);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(controller.revision(), before + 1);
    QCOMPARE(OV::p(), airy);
    QCOMPARE(OV::selected(), qRgba(0x4F, 0x6B, 0xED, 28));  // alpha 0.11
    QCOMPARE(OV::hover(), 0x0A1E2230u);

    // The properties QML binds to follow the palette.
    QCOMPARE(controller.property("name").toString(), QStringLiteral("Airy"));
    QCOMPARE(controller.property("dark").toBool(), false);
    QCOMPARE(controller.property("chat").value<QColor>(), QColor::fromRgba(0xFFFFFFFF));
    QCOMPARE(controller.property("accent").value<QColor>(), QColor::fromRgba(0xFF4F6BED));
    QCOMPARE(controller.property("revision").toInt(), before + 1);
    const auto theme = controller.property("theme").value<VisualTheme>();
    QCOMPARE(theme.dialogBackground, QColor(Qt::white));  // surface is white on light palettes
    QCOMPARE(theme.tooltipBackground, QColor::fromRgba(0xFF1A1C24));
    QCOMPARE(theme.pageBackground, QColor::fromRgba(0xFFFFFFFF));
    QCOMPARE(theme.primary, QColor::fromRgba(0xFF4F6BED));
    QCOMPARE(theme.chipSelectedBackground, QColor::fromRgba(qRgba(0x4F, 0x6B, 0xED, 36)));
    QCOMPARE(theme.fieldFocusOutline, QColor::fromRgba(qRgba(0x4F, 0x6B, 0xED, 153)));
    QCOMPARE(controller.forId(-1), QColor::fromRgba(0xFF22D3EE));

    // The same palette again still counts as a change.
    controller.apply(airy);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(controller.revision(), before + 2);

    controller.apply(vel::app::builtinPalettes()[0]);
    QCOMPARE(spy.count(), 3);
    QCOMPARE(OV::theme().tooltipBackground, QColor::fromRgba(0xFF000000));
  }
};

QTEST_GUILESS_MAIN(ThemeTest)
#include "theme_test.moc"
