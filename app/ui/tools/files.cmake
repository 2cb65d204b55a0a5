# The open conversation's tools: the pins list, forwarding and message
# search, on the view models of the composer's area. The tools' files join
# the module's lists here.
set(VEL_UI_TOOLS_QML
  ui/tools/ResultTile.qml
  ui/tools/PinsDialog.qml
  ui/tools/ForwardDialog.qml
  ui/tools/ForwardRun.qml
  ui/tools/SearchDialog.qml)
list(APPEND VEL_UI_QML ${VEL_UI_TOOLS_QML})
