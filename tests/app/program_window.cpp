#include "tests/app/program_window.hpp"

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

namespace vel::app::test {

namespace {

QString runX(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(10000) || process.exitCode() != 0)
    return {};
  return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace

QString mainWindowState() {
  const QRegularExpression window(
      QStringLiteral("(0x[0-9a-f]+) \"Veyra\": \\(\"orvek_connect\" \"Veyra\"\\)"));
  const QRegularExpression state(QStringLiteral("Map State: (\\w+)"));
  // xwininfo fails when a window it walks goes away meanwhile (the program
  // makes and drops short-lived windows while it starts): such a walk says
  // nothing, so it is taken again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const QString tree =
        runX(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (tree.isEmpty())
      continue;
    const auto found = window.match(tree);
    if (!found.hasMatch())
      return {};
    const QString info =
        runX(QStringLiteral("xwininfo"), {QStringLiteral("-id"), found.captured(1)});
    if (info.isEmpty())
      continue;
    const auto match = state.match(info);
    return match.hasMatch() ? match.captured(1) : QString();
  }
  return {};
}

}  // namespace vel::app::test
