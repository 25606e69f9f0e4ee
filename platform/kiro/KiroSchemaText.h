#pragma once
// Readable model sources: the template models are written in this form and
// built into model files.
//
//   # a comment
//   database NAME                   creates the database, or goes on in it
//   table NAME ["CAPTION"]          a table of the last database
//   rows NAME                       further rows (or, in a property table,
//                                   values) for an existing table
//     key NAME ["CAPTION"]
//     link NAME TABLE ["CAPTION"]
//     value NAME TYPE ["CAPTION"]   TYPE: string, memo, integer, float, boolean
//     expr NAME ["CAPTION"]
//     row FIELD=VALUE ...           a record; fields not named stay null
//     extdata ENTRY                 a line of the table's extension data
//                                   (NAME=VALUE, see TKiroExtData)
//   proptable NAME ["CAPTION"]
//     property NAME TYPE [VALUE [DEFINITION]]
//                                   a property, null without VALUE (or with "")
//     set NAME [VALUE]              the value of an existing property
// Words holding blanks are written in double quotes ("" inside for a quote).

#include <string>

#include "KiroIntf.h"

// Adds what `text` describes to `model`. An error names `sourceName` and the line.
void ReadKiroSchemaText(IKiroModel* model, const std::string& text, const std::string& sourceName);
// A new model from a source file.
ComPtr<IKiroModel> LoadKiroSchemaFile(const std::string& path);
