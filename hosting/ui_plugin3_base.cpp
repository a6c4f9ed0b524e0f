/*
 * Carries traffic both ways between a module's GUI object and the panel. queryPluginInterfaces has
 * to succeed first, since it stores the guiModule_ pointer that pin updates, messages and menu
 * calls test before they reach the GUI. Calls from the GUI arrive through the host interface, have
 * their pointers, sizes and indices checked, and end at a pin, the document's message sink or the
 * menu builder. Calls to the GUI go through sdk3_call, so an exception becomes a failure code.
 */
#include "hosting/ui_plugin3_base.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/conversion.h"
#include "core/plugin_folders.h"
#include "core/special_modules.h"
#include "engine/message_stream.h"
#include "gui/context_menu.h"
#include "gui/skin.h"
#include "gui/visual_ob.h"
#include "hosting/foreign_bounds.h"
#include "hosting/module_info3.h"
#include "platform/user_message.h"

namespace {

// Folds only A to Z, so the result does not depend on a locale; accented capitals pass unchanged.
CString lower_case(CStringView s) {
  CString out(s);
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

// The category an unknown style gives when the object has no skin at all.
const SkinFontInfo& fallback_category() {
  static const SkinFontInfo category;
  return category;
}

}  // namespace

// The GUI is released in the body, before the members go, so the font references held for it in
// fonts_ still exist while its release runs.
ui_plugin3_base::~ui_plugin3_base() { sdk3_release(guiModule_); }

bool ui_plugin3_base::queryPluginInterfaces(gmpi::IMpUnknown* object) {
  if (!object) return false;
  void* gui = nullptr;
  // A success code with a null pointer counts as a refusal too.
  if (sdk3_call([&] { return object->queryInterface(gmpi::MP_IID_GUI_MODULE, &gui); }) !=
          gmpi::MP_OK ||
      !gui) {
    return false;
  }
  guiModule_ = static_cast<gmpi::IMpGuiModule*>(gui);
  queryGraphics(object);
  return true;
}

// The id is looked up in the description, not among the live pins, and the direction is ignored.
// Without a description the check fails.
int32_t ui_plugin3_base::checkGuiPin(int32_t pinId, int32_t, int32_t datatype) {
  InterfaceObject* pin = description_ ? description_->FindGuiPlug(pinId) : nullptr;
  if (pin && pin->getDatatype() == datatype) return 0;
  reportPinMismatch(pinId);
  return gmpi::MP_FAIL;
}

void ui_plugin3_base::reportPinMismatch(int32_t pinId) {
  // checkGuiPin and setPin share this flag, so a GUI that keeps writing to a bad pin raises one
  // message, not a stream of them.
  if (!reportedPin_) {
    reportedPin_ = true;
    // Descriptions read from a project carry no display name: the id names the module then.
    CString name = description_ ? description_->GetName() : CString();
    if (name.empty() && description_) name = description_->GetUniqueId();
    user_message::show(user_message::Type::error,
                       text::wformat("SDK3 Module '%s'. pin %d : XML file don't match InitPin()",
                                     text::to_utf8(name).c_str(), pinId));
  }
}

int32_t ui_plugin3_base::queryInterface(const gmpi::MpGuid& iid, void** object) {
  if (!object) return gmpi::MP_FAIL;
  // The cast matters: the caller uses the void pointer as the host interface, whose address may
  // differ from the object's own when there are several base classes. No reference is counted, as
  // addRef and release do nothing here.
  if (iid == gmpi::MP_IID_UNKNOWN || iid == gmpi::MP_IID_UI_HOST) {
    *object = static_cast<gmpi::IMpUserInterfaceHost*>(this);
    return gmpi::MP_OK;
  }
  *object = graphicsHost(iid);
  return *object ? gmpi::MP_OK : gmpi::MP_NOSUPPORT;
}

int32_t ui_plugin3_base::setPin(int32_t pinIndex, int32_t voice, int32_t size, const void* data) {
  IGuiPin* pin = getGuiPin(pinIndex);
  if (!pin) {
    reportPinMismatch(pinIndex);
    return gmpi::MP_FAIL;
  }
  // A null pointer is accepted with size 0, as an empty value. Unlike an unknown pin, a bad size
  // fails without a message to the user.
  if (size < 0 || size > gmpi::MP_MAX_GUI_PIN_VALUE || (size > 0 && !data)) return gmpi::MP_FAIL;
  return pin->setValueRaw(data, size, voice) == 0 ? gmpi::MP_OK : gmpi::MP_FAIL;
}

int32_t ui_plugin3_base::sendMessageToAudio(int32_t id, int32_t size, const void* data) {
  if (size < 0 || size > gmpi::MP_MAX_MESSAGE_TO_AUDIO || (size > 0 && !data)) return gmpi::MP_FAIL;
  CDocOb* doc = asVisual()->GetDocObject();
  IDocument* document = doc ? doc->GetDocument() : nullptr;
  IDspMessageSink* sink = document ? document->GetDspMessageSink() : nullptr;
  if (!sink) return gmpi::MP_OK;  // no engine runs: nothing to send to
  // An 8-byte header, id then size in the machine's byte order, precedes the data. The size in it
  // counts the data alone: a 5-byte message has size 5 and a 13-byte payload.
  std::vector<uint8_t> payload(8 + static_cast<size_t>(size));
  std::memcpy(payload.data(), &id, 4);
  std::memcpy(payload.data() + 4, &size, 4);
  if (size > 0) std::memcpy(payload.data() + 8, data, static_cast<size_t>(size));
  return sink->sendToDsp(doc->getHandle(), msg_id::sdk, payload.data(),
                         static_cast<int32_t>(payload.size()))
             ? gmpi::MP_OK
             : gmpi::MP_FAIL;
}

// Without a document object the handle is -1 and the call still succeeds, so the GUI has to test
// the value.
int32_t ui_plugin3_base::getHandle(int32_t* handle) {
  if (!handle) return gmpi::MP_FAIL;
  CDocOb* doc = asVisual()->GetDocObject();
  *handle = doc ? doc->getHandle() : -1;
  return gmpi::MP_OK;
}

int32_t ui_plugin3_base::getHostId(int32_t maxChars, char16_t* text) {
  if (!text || maxChars <= 0) return gmpi::MP_FAIL;
  copy_to_wide_buffer(gmpi::MP_HOST_ID, text, maxChars);
  return gmpi::MP_OK;
}

int32_t ui_plugin3_base::getHostVersion(int32_t* version) {
  if (!version) return gmpi::MP_FAIL;
  *version = gmpi::MP_HOST_VERSION;
  return gmpi::MP_OK;
}

int32_t ui_plugin3_base::getFlag9(int32_t* value) {
  if (!value) return gmpi::MP_FAIL;
  *value = 0;
  return gmpi::MP_OK;
}

int32_t ui_plugin3_base::resolveFilename(const char16_t* name, int32_t maxChars, char16_t* path) {
  if (!name || !path || maxChars <= 0) return gmpi::MP_FAIL;
  const std::string full = document_file_path(CStringView(name), u"", plugin_data_folder());
  copy_to_wide_buffer(text::from_utf8(full), path, maxChars);
  return gmpi::MP_OK;
}

int32_t ui_plugin3_base::addContextMenuItem(const char16_t* text, int32_t index) {
  // menuBuilder_ is set only while populateContextMenu runs, so a call at another time fails. The
  // highest index is 41799 - 41301 = 498, which keeps the id inside the range that
  // handleContextMenuCommand claims.
  if (!menuBuilder_ || !text || index < 0 || index > kSdk3MenuLastId - kSdk3MenuFirstId ||
      menuItems_ >= foreign_bounds::kMenuItemsPerModule)
    return gmpi::MP_FAIL;
  ++menuItems_;
  menuBuilder_->addItem(asVisual(), kSdk3MenuFirstId + index, CStringView(text), kSdk3MenuGroup,
                        CMK_COMMAND);
  return gmpi::MP_OK;
}

int32_t ui_plugin3_base::getPinCount(int32_t* count) {
  if (!count) return gmpi::MP_FAIL;
  *count = getGuiPinCount();
  return gmpi::MP_OK;
}

void ui_plugin3_base::onGuiPinUpdate(int32_t pinIndex, int32_t voice) {
  IGuiPin* pin = getGuiPin(pinIndex);
  if (!pin || !guiModule_) return;
  void* data = nullptr;
  int32_t size = 0;
  if (pin->getValueRaw(&data, &size, voice) != 0) return;
  gmpi::IMpGuiModule* gui = guiModule_;
  sdk3_call([&] { return gui->setPin(pinIndex, voice, size, data); });
  // The buffer from getValueRaw belongs to this method and is freed even if the GUI threw, so the
  // GUI must copy what it keeps. notifyPin follows setPin so that the new value is in place when
  // the GUI reacts.
  std::free(data);
  sdk3_call([&] { return gui->notifyPin(pinIndex, voice); });
}

bool ui_plugin3_base::handleSdkNotification(Notifier* source, int32_t code, intptr_t data) {
  CDocOb* doc = asVisual()->GetDocObject();
  // False leaves the notification to the caller's base class. Once code and source match, the
  // result is true even if no GUI is there to take the record.
  if (code != DN_SDK_MESSAGE || !doc || source != static_cast<Notifier*>(doc)) return false;
  const auto* record = reinterpret_cast<const SdkMessage*>(data);
  if (record && guiModule_ && record->size >= 0) {
    gmpi::IMpGuiModule* gui = guiModule_;
    sdk3_call(
        [&] { return gui->receiveMessageFromAudio(record->value, record->size, record->bytes); });
  }
  return true;
}

void ui_plugin3_base::populateContextMenu(IContextMenuBuilder* builder) {
  if (!guiModule_ || !builder) return;
  // The builder is lent for one call. It is cleared again even when the GUI throws, because
  // sdk3_call returns normally.
  menuBuilder_ = builder;
  menuItems_ = 0;
  gmpi::IMpGuiModule* gui = guiModule_;
  sdk3_call([&] { return gui->populateContextMenu(); });
  menuBuilder_ = nullptr;
}

// An id in the range counts as handled even without a GUI. The GUI gets its own index back: 41305
// arrives as 4.
bool ui_plugin3_base::handleContextMenuCommand(int32_t id) {
  if (id < kSdk3MenuFirstId || id > kSdk3MenuLastId) return false;
  if (gmpi::IMpGuiModule* gui = guiModule_)
    sdk3_call([&] { return gui->onContextMenu(id - kSdk3MenuFirstId); });
  return true;
}

int32_t ui_plugin3_base::fontInfo(const char16_t* style, gmpi::MpFontInfo* info,
                                  cairo_scaled_font_t** font) {
  if (!style || !info) return gmpi::MP_FAIL;
  SkinInfo* skin = asVisual()->GetSkin();
  const SkinFontInfo* category =
      skin ? skin->GetFontInfo(lower_case(CStringView(style))) : &fallback_category();
  info->size = category->size;
  info->colour = static_cast<int32_t>(category->colour);
  info->backgroundColour = category->background;
  info->flags = category->flags;
  info->averageCharHeight = category->GetAverageCharSize().cy;
  if (font) {
    // The GUI receives a bare native pointer, so a reference is kept in fonts_ until this object
    // goes. The search stops repeated requests for one font from growing the list.
    ui::FontRef f = category->GetFont();
    *font = f ? f->native() : nullptr;
    if (f && std::find(fonts_.begin(), fonts_.end(), f) == fonts_.end())
      fonts_.push_back(std::move(f));
  }
  return gmpi::MP_OK;
}
