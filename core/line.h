#pragma once
// CLine2: one connection of the document, a wire between two pins of modules inside one
// container, always held with its output end first and entered in the connection lists of
// both pins. A connection carries no signal; the graph build connects the audio-side pins of
// its ends. GUI thread only.

#include "core/doc_ob.h"

class IPlug;

class CLine2 : public CDocOb {
  TW_DECLARE_SERIAL(CLine2)

 public:
  // For the archive: no module type and no ends until read.
  CLine2();
  // Connects two pins: `a` is the output end when (a is a free-standing IO end or a is not an
  // input) and b is not an output; both ends then enter the connection in their lists.
  // `lineType` is the registry's "Line" type.
  CLine2(IPlug* a, IPlug* b, IModuleType* lineType = nullptr);
  // Leaves the parent, sends DN_DESTROYING until no subscriber is left, then the ends drop the
  // connection and hear that it is gone (output end first).
  ~CLine2() override;

  // Load only: the CDocOb part (above version 36), then the output and the input end (any
  // class; an object that is not a pin gives a null end).
  void Serialize(CArchive& ar) override;
  // A loaded connection is linked to its ends here: an end that does not list this
  // connection is dropped.
  void Setup(bool loaded) override;
  DocRect GetPlacement(int32_t viewKind) override;
  void SetPlacement(int32_t viewKind, const DocRect& rect) override;
  CString GetTitle() override { return u"Line"; }
  void SetTitle(const CString&) override {}

  IPlug* GetFrom() const { return from_; }
  IPlug* GetTo() const { return to_; }
  // The pin lets go of the connection before deleting it: that end becomes null.
  void DetachEnd(IPlug* plug);
  // Marks the connection as part of a feedback path (DN_PLACEMENT and DN_FEEDBACK).
  void MarkFeedback();
  bool IsInFeedbackPath() const { return inFeedbackPath_; }
  // Linked connections tell their ends when they go; a connection read from an archive is not
  // linked until its set-up, so a load that fails midway never touches a pin that is gone.
  bool IsLinked() const { return linked_; }

 private:
  IPlug* from_ = nullptr;
  IPlug* to_ = nullptr;
  bool inFeedbackPath_ = false;
  DocRect structureRect_;
  bool linked_ = false;
};
