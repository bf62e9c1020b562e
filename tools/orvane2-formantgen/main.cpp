// Writes the vector formant model's table (see FormantTable.cpp for its sources):
//   orvane2-formantgen [output file]   (default: standard output)
#include "tools/TableGeneratorMain.h"
#include "tools/orvane2-formantgen/FormantTable.h"

int main(int argc, char** argv)
{
    return ov25::tools::writeGeneratedTable(argc, argv, "the formant table", ov25::formantgen::formantTableSource);
}
