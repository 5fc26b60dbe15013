// What NREDIS shares between its reader and its writer: the data mark, the words of the feature
// and label sections, and how a file tells which of the two text formats it is.
#pragma once

#include <string>
#include <string_view>

namespace vecconv::nredis {

inline constexpr std::string_view kDataMark = "NREDIS.VECTOR";
inline constexpr std::string_view kFeatureBegin = "FeatureBegin";
inline constexpr std::string_view kFeatureEnd = "FeatureEnd";
inline constexpr std::string_view kLayerEnd = "LayerEnd";
inline constexpr std::string_view kLabelBegin = "LabelBegin";
inline constexpr std::string_view kLabelEnd = "LabelEnd";
inline constexpr std::string_view kLabelLayerEnd = "LabelLayerEnd";

// The data mark the first 512 bytes of a file give: the value on the line of the first
// "DataMark:" says NREDIS when it holds NREDIS.VECTOR and VCT when it begins with CNSDTF-VCT.
enum class TextKind { Unknown, Vct, Nredis };
// Unknown also for a file that cannot be read; the converters report that themselves.
TextKind ReadDataMark(const std::string& path);

// Throws FormatError naming the file when its content says the other of the two formats (or,
// for NREDIS, no NREDIS data mark at all), so the user learns which source format to choose.
// Files of other formats are not looked at.
void CheckDataMark(const std::string& path, bool expectNredis);

// Codes and names in the feature and label sections stand on lines of their own: a text that
// the hub would quote, or that could pass for one of the sections' own words, is written in
// double quotes (inner quotes doubled), which ReadHubText undoes.
void AppendNredisText(std::string& out, std::string_view text);

}  // namespace vecconv::nredis
