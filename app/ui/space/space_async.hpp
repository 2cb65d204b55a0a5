// How the space screens' view models wait for the core: the answer is
// handed on only while the model is still there (its view still shown),
// and a failure as the one line the screens show for it.
#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "app/state/future.hpp"
#include "app/ui/components/ui_text.hpp"

namespace vel::app::space {

// Runs `ok` with the value (none for a void future) or `fail` with the
// failure's text made by `text` (from the failure's own text) once
// `future` finishes, unless `owner` is gone.
template <class T, class Ok, class Fail, class Text>
void whenDoneWith(QObject* owner, QFuture<T> future, Ok ok, Fail fail, Text text) {
  QPointer<QObject> guard(owner);
  future.then(uiContext(), [guard, ok = std::move(ok), fail = std::move(fail),
                            text = std::move(text)](QFuture<T> finished) mutable {
    if (!guard)
      return;
    QString error;
    if constexpr (std::is_void_v<T>) {
      try {
        finished.waitForFinished();
      } catch (...) {
        error = text(failureText(std::current_exception()));
      }
      if (!guard)
        return;
      if (error.isNull())
        ok();
      else
        fail(error);
    } else {
      std::optional<T> value;
      try {
        value = finished.result();
      } catch (...) {
        error = text(failureText(std::current_exception()));
      }
      if (!guard)
        return;
      if (value)
        ok(std::move(*value));
      else
        fail(error);
    }
  });
}

// The same with the failure's friendly text.
template <class T, class Ok, class Fail>
void whenDone(QObject* owner, QFuture<T> future, Ok ok, Fail fail) {
  whenDoneWith(owner, std::move(future), std::move(ok), std::move(fail),
               [](const QString& error) { return UiText::friendlyText(error); });
}

}  // namespace vel::app::space
