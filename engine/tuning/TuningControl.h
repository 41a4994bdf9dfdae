// Tuning parameters: a tree of named float parameters with steps, ranges, types and presets.
//
//   TuningControl::CDescription   step, precision, range, presets, type, vector and hidden flags of a leaf
//   TuningControl::CValue         one float of a leaf with its reference value, preset mode and edit text
//   TuningControl::CNode          base of CBranch (a named group) and CLeaf (one parameter)
//   TuningControl::CStructLoader  state of the tuning-text line being read (TuningText.cpp)
//   TuningControl::CVisibleFilter the editor's name filter (TuningEditor.cpp)
//   TuningControl::CEditorStyle   colours and layout of the on-screen editor
//   TuningControl                 the owner: loading and saving (TuningFiles.cpp), access and change
//                                 handlers (TuningAccess.cpp), the editor's cursor and keys (TuningEditor.cpp)
//
// Storage is node-stable: children live in lists and values behind their own allocation, so the address
// of a value's float (TuningControl::Get) stays valid for the control's whole life, whatever is appended,
// inserted or removed around it. A value taken out of a leaf is kept alive until the leaf dies.
//
// Drawing lives in its own target (engine/tuning/draw): it reads the nodes through their public members.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CachedText;

class TuningControl {
public:
  class CNode;
  class CBranch;
  class CLeaf;

  // Link handlers: copyable callables of one to four floats.
  typedef std::function<void(float)> Handler1;
  typedef std::function<void(float, float)> Handler2;
  typedef std::function<void(float, float, float)> Handler3;
  typedef std::function<void(float, float, float, float)> Handler4;

  enum { kTypeFloat = 0, kTypeInt = 1, kTypeBool = 2 };

  struct CPreset {
    std::string m_name;
    float m_value = 0.0f;
  };

  struct CDescription {
    int32_t m_stepExponent = 0;
    int32_t m_precision = -5;
    float m_maximum = 0.0f;
    bool m_hasMaximum = false;
    float m_minimum = 0.0f;
    bool m_hasMinimum = false;
    std::vector<CPreset> m_presets;
    int32_t m_type = kTypeFloat;
    bool m_vector = false;
    bool m_hidden = false;

    void Reset() { *this = CDescription(); }
    // Integers: step exponent and precision at least 0; booleans: both 0.
    void ApplyTypeRule();
  };

  class CValue {
  public:
    CValue(const CDescription* description, float x);

    // Clamped to the minimum, then the maximum (which wins), then snapped for booleans.
    void SetValue(float x);
    bool HasChanged() const;
    // First preset within 10^precision / 2 of the value, -1 when none.
    int PresetIndex() const;
    void SetPresetMode(bool on);
    std::string GetText() const;
    // Reads the edit text as a number; true only when the whole text was that number.
    bool CommitEditText();
    void AppendChar(char c) { m_editText += c; }
    float GetFloat() const { return m_value; }
    int GetInt() const { return int(m_value); }

    float m_reference;
    float m_value;
    bool m_used = false;
    const CDescription* m_description;
    bool m_presetMode = false;
    bool m_presetsAllowed = true;
    std::string m_editText;
  };

  typedef std::vector<std::unique_ptr<CValue>> ValueList;

  struct CItem {
    CNode* m_node = nullptr;
    int m_index = 0;
    std::string m_path;
  };

  class CNode {
  public:
    CNode() = default;
    CNode(const CNode&) = delete;
    CNode& operator=(const CNode&) = delete;
    virtual ~CNode() = default;

    virtual bool IsLeaf() const = 0;
    virtual void SetExpanded(bool expanded) { m_expanded = expanded; }
    virtual bool IsExpanded() const { return m_expanded; }
    virtual int VisibleLineCount() const = 0;
    virtual CItem ItemAt(int line, const std::string& path) = 0;
    virtual void WriteValues(FILE* file, const std::string& path) const = 0;
    virtual void WriteExpandedState(FILE* file, const std::string& path) const = 0;
    virtual bool IsHidden() const = 0;
    virtual bool IsVisible() const = 0;
    virtual void Hide() = 0;
    virtual void SetFilterVisible(bool visible) = 0;

    void SetCurrent(bool current) { m_current = current; }
    bool IsCurrent() const { return m_current; }

    bool m_expanded = false;
    bool m_current = false;
  };

  class CBranch : public CNode {
  public:
    typedef std::list<std::pair<std::string, CBranch>> BranchList;
    typedef std::list<std::pair<std::string, CLeaf>> LeafList;

    bool IsLeaf() const override { return false; }
    void SetExpanded(bool expanded) override;
    bool IsExpanded() const override;
    int VisibleLineCount() const override;
    CItem ItemAt(int line, const std::string& path) override;
    void WriteValues(FILE* file, const std::string& path) const override;
    void WriteExpandedState(FILE* file, const std::string& path) const override;
    bool IsHidden() const override;
    bool IsVisible() const override;
    void Hide() override;
    void SetFilterVisible(bool visible) override;

    CBranch* FindBranch(const std::string& name);
    CLeaf* FindLeaf(const std::string& name);
    // Appended at the end of the list; nothing sorts children.
    CBranch& AddBranch(const std::string& name);
    CLeaf& AddLeaf(const std::string& name);

    void ExpandPath(const std::vector<std::string>& parts);
    void ApplyFilter(const std::vector<std::string>& parts, size_t first = 0);
    void ClearFilterOpen();
    bool HasFilterOpen() const;
    void SetExpandedAll(bool expanded);
    void ClearCurrent();
    // Line of the named node relative to this branch; INT32_MIN for a node that is not visible.
    int LineOfPath(const std::vector<std::string>& parts, int valueIndex, size_t first = 0) const;
    bool HasChangedValues() const;

    BranchList m_branches;
    LeafList m_leaves;
    bool m_root = false;
    bool m_filterOpen = false;
  };

  class CLeaf : public CNode {
  public:
    CLeaf() = default;

    bool IsLeaf() const override { return true; }
    int VisibleLineCount() const override;
    CItem ItemAt(int line, const std::string& path) override;
    void WriteValues(FILE* file, const std::string& path) const override;
    void WriteExpandedState(FILE* file, const std::string& path) const override;
    bool IsHidden() const override { return m_description.m_hidden; }
    bool IsVisible() const override { return !m_description.m_hidden && m_filterVisible; }
    void Hide() override { m_description.m_hidden = true; }
    void SetFilterVisible(bool visible) override { m_filterVisible = visible; }

    // Installs the description (with the type rule) and one unclamped value per number. Existing value
    // objects are refilled in place, so addresses held by callers keep reading the leaf's values.
    void Load(const CDescription& description, const std::vector<float>& numbers);
    void StepValue(int index, int steps);
    void AdjustStepExponent(int delta);
    // index -1 inserts at the front.
    void InsertValueAfter(int index);
    // Does nothing when fewer than two values remain.
    void RemoveValue(int index);
    void SetCurrentIndex(int index) { m_currentIndex = index; }
    bool HasChangedValues() const;

    int ValueCount() const { return int(m_values.size()); }
    CValue& ValueAt(int index) { return *m_values[size_t(index)]; }
    const CValue& ValueAt(int index) const { return *m_values[size_t(index)]; }

    // Accessors for code that asks for the parameter; each clears the hidden flag.
    ValueList& GetValues();
    CValue& GetFirstValue();
    // The first value's float, its used flag set.
    float& GetFirstFloat();
    // Every value, every used flag set.
    std::vector<float> GetFloats();

    bool m_filterVisible = true;
    CDescription m_description;
    ValueList m_values;
    int32_t m_currentIndex = 0;

  private:
    ValueList m_retired;  // values taken out of the leaf, kept alive for held addresses
  };

  // State of the tuning-text line being read.
  class CStructLoader {
  public:
    explicit CStructLoader(CBranch* root) : m_root(root) {}

    void AddNamePart(const std::string& text);
    void SetVector();
    void SetHidden();
    void AddValue(float x);
    void SetStep(float x);
    void SetMinimum(float x);
    void SetMaximum(float x);
    void SetType(const std::string& text);
    void SetPrecision(int n);
    void SetPresetName(const std::string& text);
    void AddPreset(float x);
    void ResetLine();
    void Commit();
    void ExpandLine();
    void SetCursorPath();
    // Template, values and name parts back to the state of a new line.
    void ResetTemplate();

    CBranch* m_root;
    int32_t m_mode = 2;
    CDescription m_description;
    std::vector<float> m_values;
    std::vector<std::string> m_nameParts;
    std::string m_presetName;
    std::vector<std::string> m_cursorPathParts;
  };

  // Root pointer and the list of name parts reused by every lookup.
  struct CParameterAccess {
    CBranch* m_root = nullptr;
    std::vector<std::string> m_parts;
  };

  class CVisibleFilter {
  public:
    // Parses the text into parts, applies them to the tree and rewrites the text from the parts.
    void Apply();

    CBranch* m_root = nullptr;
    std::vector<std::string> m_parts;
    std::string m_text;
  };

  class CChangeHandler {
  public:
    virtual ~CChangeHandler() = default;
    virtual void OnTuningChange(const std::string& name, float value) = 0;
  };

  struct CEditorStyle {
    struct CColor {
      float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
    };
    struct CVector2 {
      float x = 0.0f, y = 0.0f;
    };
    struct CColors {
      CColor ActiveAdd, Branches, Leaves, Values, Details, BackgroundColor, Filter, Path;
    };
    CColors Colors;
    bool EnableBackground = false;
    CVector2 BackgroundDispl;
    int32_t TabShift = 0;
    float FontScale = 1.0f;
    CVector2 Pos;
    int32_t ShowedParametersDispl = 0;
  };

  TuningControl();
  TuningControl(const TuningControl&) = delete;
  TuningControl& operator=(const TuningControl&) = delete;
  virtual ~TuningControl();

  CBranch& GetRoot() { return m_root; }

  // ---- free operations on the tree ----
  // "path.name", or the name alone under the root.
  static std::string ChildPath(const std::string& path, const std::string& name);
  // Follows all parts but the last through branches; none for an empty path.
  static CLeaf* FindLeafByPath(CBranch& root, const std::vector<std::string>& parts);
  // Creates missing branches and the leaf (appended after their siblings), then loads the leaf.
  static CLeaf* CreateOrUpdateLeaf(CBranch& root, const std::vector<std::string>& parts,
                                   const CDescription& description, const std::vector<float>& numbers);
  CStructLoader& GetLoader() { return m_loader; }

  // ---- text format ----
  // Mode 0: "#" lines are read but not stored; 1: stored visible; 2: stored hidden.
  static bool ParseLine(CStructLoader& loader, const std::string& line, int mode);

  // ---- files ----
  // Parses the embedded "CONTROLFILE" 108 text.
  bool LoadDefaults();
  // What LoadDefaults does with the resource's bytes (nullptr: no resource).
  bool LoadDefaultsFromBytes(const char* bytes, size_t size);
  // Writes path + ".tmp", rotates five backups and renames the new text into place.
  bool Save(const std::string& path);

  // ---- access and change handlers ----
  bool HasParameter(const std::string& name);
  CLeaf& FindOrCreateLeaf(const std::string& name, bool vector = false);
  float* Get(const std::string& name, float defaultValue);
  void AddParameterLink(const std::string& name, const Handler1& handler);
  void AddParameterLink2(const std::string& name1, const std::string& name2, const Handler2& handler);
  void AddParameterLink3(const std::string& name1, const std::string& name2, const std::string& name3,
                         const Handler3& handler);
  void AddParameterLink4(const std::string& name1, const std::string& name2, const std::string& name3,
                         const std::string& name4, const Handler4& handler);
  void Update();
  void ValueChanged(const std::string& name, float value);
  void CallLinks(const std::string& name);
  void AddRegexGroup(const std::string& pattern, const std::string& replacement);
  std::string GroupNameOf(const std::string& name);
  // Removes every copy of every link that has a name matching the whole pattern.
  void RemoveParameterLinks(const std::string& pattern);
  // How many handlers each parameter name has (a link of several names counts for each of them).
  std::map<std::string, size_t> CountParameterLinks() const;
  void SetChangeHandler(CChangeHandler* handler) { m_pChangeHandler = handler; }
  CChangeHandler* GetChangeHandler() const { return m_pChangeHandler; }

  // ---- editor ----
  void MoveCursor(int32_t delta);
  void RestoreCursor(const std::vector<std::string>& parts, int valueIndex);
  void OnKey(unsigned key);
  // Requests the style parameters; FontScale is multiplied by the application's text scale.
  void FillEditorStyle(CEditorStyle& style, float textScale);
  const CItem& GetCurrentItem() const { return m_current; }
  int32_t GetCursorLine() const { return m_cursorLine; }
  bool GetDetails() const { return m_details; }
  const std::string& GetFilterText() const { return m_filter.m_text; }
  // Queues the header line (the current item's path and the filter) and draws its background;
  // defined in engine/tuning/draw, which the player links.
  void Draw(CachedText& text, const CEditorStyle& style);

private:
  template <size_t N, class H>
  struct CLink {
    H m_handler;
    std::array<std::string, N> m_names;
    uint64_t m_id = 0;      // shared by the N copies of one link
    uint64_t m_serial = 0;  // insertion number, so a walk can leave out links added during it
  };
  typedef std::multimap<std::string, CLink<1, Handler1>> LinkTable1;
  typedef std::multimap<std::string, CLink<2, Handler2>> LinkTable2;
  typedef std::multimap<std::string, CLink<3, Handler3>> LinkTable3;
  typedef std::multimap<std::string, CLink<4, Handler4>> LinkTable4;
  struct CRegexGroup;

  // Splits the name into the reusable parts list ("." separated, empty parts kept).
  const std::vector<std::string>& SplitName(const std::string& name);
  // Finds or creates the leaf, clears its hidden flag, marks its first value used.
  float& Request(const std::string& name);
  template <size_t N, class H>
  void AddLink(std::multimap<std::string, CLink<N, H>>& table, const std::array<std::string, N>& names,
               const H& handler);
  template <class Table>
  void CallEntries(Table& table, const std::string& name, const float* oneNameValue);
  template <class Table>
  void CallAll(Table& table);
  void ReapplyFilter();
  void FinishLoading();
  bool ParseText(const std::string& text);

  CStructLoader m_loader;
  CParameterAccess m_access;
  CVisibleFilter m_filter;
  CBranch m_root;
  CItem m_current;
  int32_t m_cursorLine = 0;
  bool m_details = true;
  LinkTable1 m_links1;
  LinkTable2 m_links2;
  LinkTable3 m_links3;
  LinkTable4 m_links4;
  std::vector<std::unique_ptr<CRegexGroup>> m_regexGroups;
  CChangeHandler* m_pChangeHandler = nullptr;
  uint64_t m_linkSerial = 0;
};
