// LinkCardModel: what a message's link card shows of the card the sender's
// composer made (site, title, description, the picture's bytes), the
// height of its picture box, and opening its address in the browser, which
// only a valid http or https address does.
#pragma once

#include <QObject>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <QtQml/qqmlregistration.h>

namespace vel::app {

class LinkCardModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // The row's link map: "u", and "t", "d", "s", "i" when present.
  Q_PROPERTY(QVariantMap card READ card WRITE setCard NOTIFY cardChanged)
  Q_PROPERTY(QString url READ url NOTIFY cardChanged)
  Q_PROPERTY(QString site READ site NOTIFY cardChanged)
  Q_PROPERTY(QString title READ title NOTIFY cardChanged)
  Q_PROPERTY(QString description READ description NOTIFY cardChanged)
  // The picture's bytes in base64, empty without one.
  Q_PROPERTY(QString picture READ picture NOTIFY cardChanged)

 public:
  // The card is at most this wide, and so is its picture.
  static constexpr int kWidth = 440;
  // The picture box's height while the picture's size is not known.
  static constexpr int kPictureHeight = 220;

  explicit LinkCardModel(QObject* parent = nullptr) : QObject(parent) {}

  [[nodiscard]] QVariantMap card() const { return _card; }
  void setCard(const QVariantMap& card);
  [[nodiscard]] QString url() const { return _text("u"); }
  [[nodiscard]] QString site() const { return _text("s"); }
  [[nodiscard]] QString title() const { return _text("t"); }
  [[nodiscard]] QString description() const { return _text("d"); }
  [[nodiscard]] QString picture() const { return _text("i"); }

  // The height of the picture box `width` wide for a picture that declares
  // `declared` pixels.
  Q_INVOKABLE int pictureHeight(int width, QSize declared) const;
  // Opens the address in the browser; false when it is not one to open.
  Q_INVOKABLE bool open() const;

  // Whether the text is a valid http or https address with a host.
  [[nodiscard]] static bool openable(const QString& url);

 Q_SIGNALS:
  void cardChanged();

 private:
  [[nodiscard]] QString _text(const char* key) const;
  QVariantMap _card;
};

}  // namespace vel::app
