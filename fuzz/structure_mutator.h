// A mutator that knows what a STEP file is made of, for the fuzz targets'
// LLVMFuzzerCustomMutator: half the time it changes the structure the way a
// broken writer would (points an entity reference at another instance,
// makes a list longer or shorter, gives an entity another type of its
// family), otherwise it leaves the bytes to libFuzzer's own mutations.
// Byte-level mutations rarely keep a file readable; these keep it readable
// and reach the geometry behind it.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace quarnix::fuzzing {

// Types that stand in for one another: each row is one family.
inline const std::vector<std::vector<std::string_view>>& type_families() {
  static const std::vector<std::vector<std::string_view>> families = {
      {"IFCWALL", "IFCWALLSTANDARDCASE", "IFCSLAB", "IFCBEAM", "IFCCOLUMN", "IFCMEMBER", "IFCPLATE",
       "IFCBUILDINGELEMENTPROXY", "IFCDOOR", "IFCWINDOW", "IFCSPACE", "IFCSITE", "IFCOPENINGELEMENT"},
      {"IFCEXTRUDEDAREASOLID", "IFCEXTRUDEDAREASOLIDTAPERED", "IFCREVOLVEDAREASOLID",
       "IFCFIXEDREFERENCESWEPTAREASOLID", "IFCSURFACECURVESWEPTAREASOLID"},
      {"IFCBOOLEANRESULT", "IFCBOOLEANCLIPPINGRESULT"},
      {"IFCHALFSPACESOLID", "IFCPOLYGONALBOUNDEDHALFSPACE", "IFCBOXEDHALFSPACE"},
      {"IFCFACETEDBREP", "IFCMANIFOLDSOLIDBREP", "IFCADVANCEDBREP", "IFCFACETEDBREPWITHVOIDS"},
      {"IFCCLOSEDSHELL", "IFCOPENSHELL", "IFCCONNECTEDFACESET"},
      {"IFCFACEOUTERBOUND", "IFCFACEBOUND"},
      {"IFCTRIANGULATEDFACESET", "IFCPOLYGONALFACESET"},
      {"IFCPOLYLINE", "IFCINDEXEDPOLYCURVE", "IFCCOMPOSITECURVE", "IFCTRIMMEDCURVE", "IFCCIRCLE",
       "IFCELLIPSE", "IFCBSPLINECURVEWITHKNOTS"},
      {"IFCRECTANGLEPROFILEDEF", "IFCCIRCLEPROFILEDEF", "IFCARBITRARYCLOSEDPROFILEDEF",
       "IFCARBITRARYPROFILEDEFWITHVOIDS", "IFCISHAPEPROFILEDEF", "IFCLSHAPEPROFILEDEF",
       "IFCCIRCLEHOLLOWPROFILEDEF", "IFCRECTANGLEHOLLOWPROFILEDEF", "IFCCOMPOSITEPROFILEDEF"},
      {"IFCMAPPEDITEM", "IFCSTYLEDITEM"},
      {"IFCLOCALPLACEMENT", "IFCGRIDPLACEMENT", "IFCLINEARPLACEMENT"},
      {"IFCAXIS2PLACEMENT3D", "IFCAXIS2PLACEMENT2D", "IFCAXIS1PLACEMENT"},
      {"IFCBLOCK", "IFCRIGHTCIRCULARCYLINDER", "IFCRIGHTCIRCULARCONE", "IFCSPHERE",
       "IFCRECTANGULARPYRAMID"},
      {"IFCRELVOIDSELEMENT", "IFCRELFILLSELEMENT", "IFCRELAGGREGATES", "IFCRELCONTAINEDINSPATIALSTRUCTURE"},
  };
  return families;
}

// Spans of the text that are instance references (`#123`), entity type
// names (after `=`), and list openings `(`; strings are stepped over.
struct Landmarks {
  std::vector<std::pair<size_t, size_t>> refs;   // digits of a reference
  std::vector<std::pair<size_t, size_t>> types;  // an entity's type name
  std::vector<size_t> lists;                     // a '(' that opens a list
};

inline Landmarks find_landmarks(std::string_view text) {
  Landmarks marks;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'') {
      for (++i; i < text.size() && text[i] != '\''; ++i) {
      }
    } else if (c == '#') {
      size_t j = i + 1;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
      if (j > i + 1) marks.refs.emplace_back(i + 1, j);
      i = j - 1;
    } else if (c == '=') {
      size_t j = i + 1;
      while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
      if (j > i + 1) marks.types.emplace_back(i + 1, j);
    } else if (c == '(' && i > 0 && (text[i - 1] == '(' || text[i - 1] == ',')) {
      marks.lists.push_back(i);
    }
  }
  return marks;
}

// The end of the list opened at `open` (the index of its ')'), or npos.
inline size_t list_end(std::string_view text, size_t open) {
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == '\'') {
      for (++i; i < text.size() && text[i] != '\''; ++i) {
      }
    } else if (text[i] == '(') {
      ++depth;
    } else if (text[i] == ')' && --depth == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

// One structural change to `text`; false when it found nothing to change.
inline bool mutate_structure(std::string& text, std::minstd_rand& rng) {
  const Landmarks marks = find_landmarks(text);
  const auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  switch (rng() % 3) {
    case 0: {  // a reference now names another instance
      if (marks.refs.size() < 2) return false;
      const auto [a0, a1] = marks.refs[pick(marks.refs.size())];
      const auto [b0, b1] = marks.refs[pick(marks.refs.size())];
      const std::string other = text.substr(b0, b1 - b0);
      text.replace(a0, a1 - a0, other);
      return true;
    }
    case 1: {  // a list one element longer or shorter
      if (marks.lists.empty()) return false;
      const size_t open = marks.lists[pick(marks.lists.size())];
      const size_t close = list_end(text, open);
      if (close == std::string_view::npos || close == open + 1) return false;
      // The elements at the outer level.
      std::vector<size_t> commas;
      int depth = 0;
      for (size_t i = open + 1; i < close; ++i) {
        if (text[i] == '\'') {
          for (++i; i < close && text[i] != '\''; ++i) {
          }
        } else if (text[i] == '(') {
          ++depth;
        } else if (text[i] == ')') {
          --depth;
        } else if (text[i] == ',' && depth == 0) {
          commas.push_back(i);
        }
      }
      const size_t first_end = commas.empty() ? close : commas.front();
      const std::string first = text.substr(open + 1, first_end - open - 1);
      if (rng() % 2 == 0 || commas.empty()) {
        text.insert(close, "," + first);
      } else {
        text.erase(open + 1, first_end - open);  // the first element and its comma
      }
      return true;
    }
    default: {  // an entity retyped within its family
      if (marks.types.empty()) return false;
      for (int tries = 0; tries < 8; ++tries) {
        const auto [t0, t1] = marks.types[pick(marks.types.size())];
        std::string name = text.substr(t0, t1 - t0);
        for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        for (const auto& family : type_families()) {
          for (std::string_view member : family) {
            if (member != name) continue;
            text.replace(t0, t1 - t0, std::string(family[pick(family.size())]));
            return true;
          }
        }
      }
      return false;
    }
  }
}

inline size_t custom_mutate(uint8_t* data, size_t size, size_t max_size, unsigned seed) {
  std::minstd_rand rng(seed);
  if (rng() % 2 == 0 && size > 0) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (mutate_structure(text, rng) && text.size() <= max_size) {
      std::memcpy(data, text.data(), text.size());
      return text.size();
    }
  }
  return LLVMFuzzerMutate(data, size, max_size);
}

}  // namespace quarnix::fuzzing
