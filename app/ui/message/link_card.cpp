/*
 * Keeps a link card's map whole, reads its fields out by key on request, and hands its address to
 * the desktop only after a strict check of scheme and host.
 */
#include "app/ui/message/link_card.hpp"

#include <QDesktopServices>
#include <QUrl>

#include "app/ui/message/card_rules.hpp"

namespace vel::app {

void LinkCardModel::setCard(const QVariantMap& card) {
  if (card == _card)
    return;
  _card = card;
  Q_EMIT cardChanged();
}

QString LinkCardModel::_text(const char* key) const {
  // A missing key and a value of another type both read as empty; nothing is converted to text.
  const QVariant value = _card.value(QLatin1String(key));
  return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

int LinkCardModel::pictureHeight(int width, QSize declared) const {
  return cards::pictureBoxHeight(width, declared, kPictureHeight);
}

bool LinkCardModel::openable(const QString& url) {
  const QUrl parsed(url, QUrl::StrictMode);
  const QString scheme = parsed.scheme().toLower();
  return parsed.isValid() &&
         (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !parsed.host().isEmpty();
}

bool LinkCardModel::open() const {
  const QString address = url();
  if (!openable(address))
    return false;
  return QDesktopServices::openUrl(QUrl(address, QUrl::StrictMode));
}

}  // namespace vel::app
