// The main window: four lines of explanation, the update button and, once the
// update is through, the done button.
#pragma once

#include "controls.h"
#include "form.h"
#include "object.h"
#include "stored_layout.h"

class TForm1 : public forms::TForm {
 public:
  TForm1();

  forms::TStaticText* StaticText1;
  forms::TStaticText* StaticText2;
  forms::TStaticText* StaticText3;
  forms::TStaticText* StaticText4;
  forms::TBitBtn* BitBtn1;
  forms::TMemo* Memo1;
  forms::TMemo* Memo2;
  forms::TListBox* ListBox1;
  forms::TButton* Button1;

  void FormCreate(forms::TObject* Sender);
  void BitBtn1Click(forms::TObject* Sender);
  void Button1Click(forms::TObject* Sender);
};

// The stored layout of TForm1.
extern const forms::FormLayout TFORM1;

extern TForm1* Form1;
