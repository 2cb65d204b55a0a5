# The call screens: the overlay over the home screen with the incoming-call
# card, the call pill and the end message; the call screen with its tiles,
# preview and controls; the voice room banner and member lines; and the
# video items that draw the engine's frames; "Voice & video" with the
# ringtone pickers, the screen picker and one person's volume.
set(VEL_UI_CALLS_SOURCES
  ui/calls/call_video.cpp
  ui/calls/call_video.hpp
  ui/calls/call_view.cpp
  ui/calls/call_view.hpp
  ui/calls/call_settings.cpp
  ui/calls/call_settings.hpp)
set(VEL_UI_CALLS_QML
  ui/calls/CallOverlay.qml
  ui/calls/CallPulse.qml
  ui/calls/CallRoundButton.qml
  ui/calls/IncomingCallCard.qml
  ui/calls/CallPill.qml
  ui/calls/CallScreen.qml
  ui/calls/CallControlButton.qml
  ui/calls/CallPeerTile.qml
  ui/calls/CallNameTag.qml
  ui/calls/VoiceRoomBanner.qml
  ui/calls/VoiceRoomMembers.qml
  ui/calls/CallChoice.qml
  ui/calls/CallVolumeRow.qml
  ui/calls/AudioSettings.qml
  ui/calls/RingtonePicker.qml
  ui/calls/PersonVolume.qml
  ui/calls/ScreenPicker.qml)
set(VEL_UI_CALLS_SINGLETONS)
