# Attachments and voice messages: the rules of what is sent and how a
# received file is shown, saved and opened; picking and uploading; the
# inline picture, the viewer and the file row; the voice recorder and
# player.
set(VEL_UI_ATTACH_DIR ${CMAKE_CURRENT_LIST_DIR})
list(APPEND VEL_UI_SOURCES
  ui/attach/attachment_rules.cpp
  ui/attach/attachment_rules.hpp
  ui/attach/attach_service.cpp
  ui/attach/attach_service.hpp
  ui/attach/attach_models.cpp
  ui/attach/attach_models.hpp
  ui/attach/voice.cpp
  ui/attach/voice.hpp
  ui/attach/upload_list.cpp
  ui/attach/upload_list.hpp
  codec/sound_codec_loader.cpp
  codec/sound_codec_loader.hpp
  codec/sound_codec.h)
list(APPEND VEL_UI_QML
  ui/attach/AttachPickRun.qml
  ui/attach/RoundIconButton.qml
  ui/attach/ImageAttachment.qml
  ui/attach/ImageViewer.qml
  ui/attach/FileAttachment.qml
  ui/attach/VoiceAttachment.qml
  ui/attach/VoiceButton.qml
  ui/attach/UploadIndicator.qml)
list(APPEND VEL_UI_INCLUDE_DIRS ${VEL_UI_ATTACH_DIR})
