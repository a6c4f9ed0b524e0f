#pragma once
// PatchParameter<T,Meta>: the patch parameter of one value type and its metadata, the kind a
// module pin is bound to. It adds the default value and the metadata (range, enumeration list
// or file extension), the conversion between the stored value, its normalised form (0.0 to 1.0,
// what the host and MIDI automation use) and its display text, the metadata of its document
// record and the per-parameter value block of bank and program chunks.
//
// Instances (persistent type id / the audio-side twin's id):
//   PatchParameter<float, MetaData_ranged<float>>  6 / 22    PatchParameter<bool, MetaData_none> 4
//   / 23 PatchParameter<int, MetaData_ranged<int>>      8 / 24    PatchParameter<CString,
//   MetaData_filename> 1 / 20 PatchParameter<int, MetaData_enum>             0 / 21
//   PatchParameter<MpBlob, MetaData_none>     10 / 28
//
// GUI thread only.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "core/blob.h"
#include "core/conversion.h"
#include "core/doc_interfaces.h"
#include "core/metadata.h"
#include "core/plug_types.h"
#include "patch/patch_parameter.h"
#include "platform/text.h"

class CArchive;

// The chunk tag of the current format; value blocks written with it carry the automation
// fields.
inline constexpr int32_t kChunkTag = 852174;

// How one value type crosses as raw bytes.
template <class T>
struct patch_value_traits;

template <>
struct patch_value_traits<float> {
  static constexpr int32_t datatype = DT_FLOAT;
  static constexpr bool variable = false;
};
template <>
struct patch_value_traits<int> {
  static constexpr int32_t datatype = DT_INT;
  static constexpr bool variable = false;
};
template <>
struct patch_value_traits<bool> {
  static constexpr int32_t datatype = DT_BOOL;
  static constexpr bool variable = false;
};
template <>
struct patch_value_traits<CString> {
  static constexpr int32_t datatype = DT_STRING;
  static constexpr bool variable = true;
};
template <>
struct patch_value_traits<MpBlob> {
  static constexpr int32_t datatype = DT_BLOB;
  static constexpr bool variable = true;
};

// The bytes of a value.
std::vector<uint8_t> patch_value_bytes(float v);
std::vector<uint8_t> patch_value_bytes(int v);
std::vector<uint8_t> patch_value_bytes(bool v);
std::vector<uint8_t> patch_value_bytes(const CString& v);
std::vector<uint8_t> patch_value_bytes(const MpBlob& v);
// A value from its bytes; false (value unchanged) when they are too few for a scalar.
bool patch_value_from_bytes(const void* bytes, int32_t size, float& v);
bool patch_value_from_bytes(const void* bytes, int32_t size, int& v);
bool patch_value_from_bytes(const void* bytes, int32_t size, bool& v);
bool patch_value_from_bytes(const void* bytes, int32_t size, CString& v);
bool patch_value_from_bytes(const void* bytes, int32_t size, MpBlob& v);
// One value in a chunk value block: float 4 bytes, int32, bool one byte (any non-zero reads as
// true), text as an archive string, blob as int32 count and bytes.
void chunk_write_value(CArchive& ar, float v);
void chunk_write_value(CArchive& ar, int v);
void chunk_write_value(CArchive& ar, bool v);
void chunk_write_value(CArchive& ar, const CString& v);
void chunk_write_value(CArchive& ar, const MpBlob& v);
void chunk_read_value(CArchive& ar, float& v);
void chunk_read_value(CArchive& ar, int& v);
void chunk_read_value(CArchive& ar, bool& v);
void chunk_read_value(CArchive& ar, CString& v);
void chunk_read_value(CArchive& ar, MpBlob& v);

// Ranged normalisation: (v - minimum) / (maximum - minimum), the subtraction in the value's
// type (64 bits for int32, so it cannot overflow) and the division in floating point; above 1
// gives 1.0, below 0 or undefined gives 0.0.
float ranged_to_normalised(float v, float minimum, float maximum);
float ranged_to_normalised(int v, int minimum, int maximum);
// minimum + (maximum - minimum) x; the int32 form truncates toward zero (limited to the int32
// range; a NaN gives the minimum).
float ranged_from_normalised(float x, float minimum, float maximum);
int ranged_from_normalised(float x, int minimum, int maximum);
// A stored value held to the range between the two bounds (either may be the larger). A float
// that is no number reads as the minimum (as its normalised form reads 0), or the maximum when
// the minimum is none, else 0; a range with a bound that is no number holds nothing else.
float ranged_held(float v, float minimum, float maximum);
int ranged_held(int v, int minimum, int maximum);

template <class T, class Meta>
class PatchParameter : public PatchParameter_base {
  using traits = patch_value_traits<T>;
  static constexpr bool kRanged =
      std::is_same_v<Meta, MetaData_ranged<float>> || std::is_same_v<Meta, MetaData_ranged<int>>;
  static constexpr bool kEnum = std::is_same_v<Meta, MetaData_enum>;
  static constexpr bool kFilename = std::is_same_v<Meta, MetaData_filename>;

 public:
  // The default converts the empty text (0.0, 0, false, empty text, empty blob).
  PatchParameter() { text_to_value(CStringView{}, default_); }
  // The default converts the description's default text.
  PatchParameter(CDocOb* owner, const ModuleParameterInfo& description)
      : PatchParameter_base(owner, description) {
    text_to_value(description.defaultValue, default_);
  }

  Meta& metadata() { return meta_; }
  const Meta& metadata() const { return meta_; }
  const T& defaultValue() const { return default_; }

  // The value of a voice in a program (-1: the effective current program); the default when
  // the slot does not exist.
  T getValue(int32_t voice = 0, int32_t program = -1) const {
    std::vector<uint8_t> bytes;
    T v = T();
    if (!valueBytes(voice, program, bytes) ||
        !patch_value_from_bytes(bytes.data(), static_cast<int32_t>(bytes.size()), v)) {
      return default_;
    }
    return v;
  }

  PersistentTypeId guiTypeId() const override {
    if constexpr (std::is_same_v<Meta, MetaData_ranged<float>>) return 6;
    if constexpr (std::is_same_v<Meta, MetaData_ranged<int>>) return 8;
    if constexpr (kEnum) return 0;
    if constexpr (std::is_same_v<T, bool>) return 4;
    if constexpr (kFilename) return 1;
    return 10;
  }
  PersistentTypeId dspTypeId() const override {
    if constexpr (std::is_same_v<Meta, MetaData_ranged<float>>) return 22;
    if constexpr (std::is_same_v<Meta, MetaData_ranged<int>>) return 24;
    if constexpr (kEnum) return 21;
    if constexpr (std::is_same_v<T, bool>) return 23;
    if constexpr (kFilename) return 20;
    return 28;
  }
  bool isVariableSize() const override { return traits::variable; }

  float getNormalized() const override {
    const T v = getValue();
    if constexpr (kRanged) {
      return ranged_to_normalised(v, meta_.minimum, meta_.maximum);
    } else if constexpr (kEnum) {
      return meta_.valueToNormalised(v);
    } else if constexpr (std::is_same_v<T, bool>) {
      return bool_to_normalised(v);
    } else {
      return 0.0f;
    }
  }

  void setNormalized(float x) override { setNormalizedIn(effectiveProgram(), x); }
  void setNormalizedIn(int32_t program, float x) override {
    if constexpr (kRanged) {
      PatchParameter_base::setValue(program,
                                    ranged_from_normalised(x, meta_.minimum, meta_.maximum));
    } else if constexpr (kEnum) {
      int32_t v = 0;
      meta_.valueOfNormalised(x, &v);
      PatchParameter_base::setValue(program, v);
    } else if constexpr (std::is_same_v<T, bool>) {
      PatchParameter_base::setValue(program, x >= 0.5f);
    }
  }

  CString getValueText() const override {
    const T v = getValue();
    if constexpr (std::is_same_v<T, float>) {
      return float_to_string(v, -1);
    } else if constexpr (kEnum) {
      return enum_list_entry_text(meta_.getEnumList(), v);
    } else if constexpr (std::is_same_v<T, int>) {
      return int_to_string(v);
    } else if constexpr (std::is_same_v<T, bool>) {
      return v ? CString(u"true") : CString(u"false");
    } else if constexpr (std::is_same_v<T, CString>) {
      return v;
    } else {
      return CString();
    }
  }

  NormalisedTextForm normalisedTextForm() const override {
    NormalisedTextForm form;
    using Kind = NormalisedTextForm::Kind;
    if constexpr (std::is_same_v<Meta, MetaData_ranged<float>>) {
      form.kind = Kind::rangedFloat;
      form.floatMinimum = meta_.minimum;
      form.floatMaximum = meta_.maximum;
    } else if constexpr (std::is_same_v<Meta, MetaData_ranged<int>>) {
      form.kind = Kind::rangedInt;
      form.intMinimum = meta_.minimum;
      form.intMaximum = meta_.maximum;
    } else if constexpr (kEnum) {
      form.kind = Kind::enumeration;
      form.enumList = meta_.getEnumList();
    } else if constexpr (std::is_same_v<T, bool>) {
      form.kind = Kind::boolean;
    }
    return form;
  }

  // A value of stored state (a chunk, a program or bank file, a project) as the parameter keeps
  // it: a ranged value held to its range (ranged_held), any other as it is. What the panel or
  // the host sets is not held here: they keep their own limits.
  T heldToRange(const T& v) const {
    if constexpr (std::is_same_v<Meta, MetaData_ranged<float>>) {
      return ranged_held(v, meta_.minimum, meta_.maximum);
    } else if constexpr (std::is_same_v<Meta, MetaData_ranged<int>>) {
      return ranged_held(v, meta_.minimum, meta_.maximum);
    } else {
      return v;
    }
  }
  void holdToRange(std::vector<uint8_t>& valueBytes) const override {
    if constexpr (kRanged) {
      T v{};
      if (!patch_value_from_bytes(valueBytes.data(), static_cast<int32_t>(valueBytes.size()), v))
        return;
      valueBytes = patch_value_bytes(heldToRange(v));
    }
  }
  void holdStoredValues() override {
    if constexpr (kRanged) {
      for (const auto& s : storages_) {
        for (int32_t slot = 0; slot < s->count(); ++slot) {
          T v{};
          if (!patch_value_from_bytes(s->data(slot), s->size(slot), v)) continue;
          const T held = heldToRange(v);
          if (std::memcmp(&held, &v, sizeof v) != 0) s->set(&held, sizeof held, slot);
        }
      }
    }
  }

  // Replaces the default (not the stored values), then announces FT_DEFAULT.
  void setDefaultText(const CString& text) override {
    text_to_value(text, default_);
    notifyFieldChanged(FT_DEFAULT, 0);
  }

  void writeMetadata(MessagePayload& out) override;
  // Enumeration: "meta" with the list, when there is a manager and the audio side.
  void sendMetadataToDsp() override;
  void serializeBankValues(CArchive& ar, int32_t program, int32_t chunkTag, bool apply) override;
  void readBlockIntoProgram(CArchive& ar, int32_t chunkTag, int32_t program) override;
  void configureDspParameter(dsp_patch_parameter_base* twin) override;

  int32_t getFieldType(int32_t field) const override {
    if (field >= FT_RANGE_LO && field <= FT_FILE_EXTENSION) {
      int32_t datatype = -1;
      return meta_.getFieldDatatype(field, &datatype) == 0 ? datatype : -1;
    }
    return PatchParameter_base::getFieldType(field);
  }

 protected:
  int32_t valueDatatype() const override { return traits::datatype; }
  void serializeMetadata(CArchive& ar) override;

  bool getTypedField(int32_t field, std::vector<uint8_t>& out) const override {
    if constexpr (kRanged) {
      if (field == FT_RANGE_LO) return (out = patch_value_bytes(meta_.minimum)), true;
      if (field == FT_RANGE_HI) return (out = patch_value_bytes(meta_.maximum)), true;
    }
    if constexpr (kEnum) {
      if (field == FT_ENUM_LIST) return (out = patch_value_bytes(meta_.getEnumList())), true;
    }
    if constexpr (kFilename) {
      if (field == FT_FILE_EXTENSION)
        return (out = patch_value_bytes(meta_.getFileExtension())), true;
    }
    if (field == FT_DEFAULT) return (out = patch_value_bytes(default_)), true;
    return false;
  }

  int32_t getTypedFieldSize(int32_t field) const override {
    if (field >= FT_RANGE_LO && field <= FT_FILE_EXTENSION) {
      std::vector<uint8_t> value;
      return getTypedField(field, value) ? static_cast<int32_t>(value.size()) : 0;
    }
    if (field == FT_DEFAULT) return static_cast<int32_t>(patch_value_bytes(default_).size());
    return PatchParameter_base::getTypedFieldSize(field);
  }

  void setTypedField(int32_t field, const void* bytes, int32_t size) override {
    if constexpr (kRanged) {
      using R = decltype(meta_.minimum);
      R v{};
      if ((field == FT_RANGE_LO || field == FT_RANGE_HI) &&
          patch_value_from_bytes(bytes, size, v)) {
        (field == FT_RANGE_LO ? meta_.minimum : meta_.maximum) = v;
      }
    }
    if constexpr (kEnum) {
      if (field == FT_ENUM_LIST) {
        CString list;
        patch_value_from_bytes(bytes, size, list);
        meta_.setEnumList(list);
        sendMetadataToDsp();
      }
    }
    if constexpr (kFilename) {
      if (field == FT_FILE_EXTENSION) {
        CString extension;
        patch_value_from_bytes(bytes, size, extension);
        meta_.setFileExtension(extension);
      }
    }
    if (field == FT_DEFAULT) patch_value_from_bytes(bytes, size, default_);
  }

 private:
  // A chunk value block as read, before anything of it is applied: its value count, the values
  // `keep` chose by their place in the block (held to the range, as bytes) and, with the current
  // tag, the automation fields.
  struct ReadBlock {
    int32_t count = 0;
    std::vector<std::vector<uint8_t>> values;
    bool automation = false;
    int32_t automationId = -1;
    CString sysex;
  };
  template <class Keep>
  ReadBlock readBlock(CArchive& ar, int32_t chunkTag, Keep keep) const;

  T default_{};
  Meta meta_;
};

using PatchParameterFloat = PatchParameter<float, MetaData_ranged<float>>;
using PatchParameterInt = PatchParameter<int, MetaData_ranged<int>>;
using PatchParameterEnum = PatchParameter<int, MetaData_enum>;
using PatchParameterBool = PatchParameter<bool, MetaData_none>;
using PatchParameterText = PatchParameter<CString, MetaData_filename>;
using PatchParameterBlob = PatchParameter<MpBlob, MetaData_none>;

extern template class PatchParameter<float, MetaData_ranged<float>>;
extern template class PatchParameter<int, MetaData_ranged<int>>;
extern template class PatchParameter<int, MetaData_enum>;
extern template class PatchParameter<bool, MetaData_none>;
extern template class PatchParameter<CString, MetaData_filename>;
extern template class PatchParameter<MpBlob, MetaData_none>;
