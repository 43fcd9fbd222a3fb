#include "Unit1.h"

#include "application.h"
#include "busy_scope.h"
#include "question_store/update.h"

using forms::ControlKind;

TForm1* Form1 = nullptr;

// Places and sizes in pixels at 96 pixels per inch; the memos and the list box
// are never shown.
const forms::FormLayout TFORM1 = {
    L"TForm1",
    L"Visakone päivitys",
    192, 107, 298, 187,
    L"MS Sans Serif", -11,
    96, 13,
    {
        {ControlKind::StaticText, "StaticText1", 8, 16, 222, 17,
         L"Tämä ohjelma päivittää  visakone-", 0, true},
        {ControlKind::StaticText, "StaticText2", 8, 40, 233, 17,
         L"pelin kysymysvaraston. jos haluat poistaa vanhat", 1, true},
        {ControlKind::StaticText, "StaticText3", 8, 64, 215, 17,
         L"kysymykset, poista \"kysymys\"- hakemistosta ", 2, true},
        {ControlKind::StaticText, "StaticText4", 8, 88, 268, 17,
         L"kysymys.lst -tiedosto ennen alla olevan napin painamista", 3, true},
        {ControlKind::BitBtn, "BitBtn1", 24, 120, 241, 25, L"Päivitä kysymykset", 4, true},
        {ControlKind::Memo, "Memo1", 328, 168, 225, 89, nullptr, 5, false},
        {ControlKind::Memo, "Memo2", 312, 24, 233, 89, nullptr, 6, false},
        {ControlKind::ListBox, "ListBox1", 8, 176, 249, 97, nullptr, 7, false},
        {ControlKind::Button, "Button1", 24, 120, 241, 25, L"Valmis", 8, false},
    },
};

TForm1::TForm1()
    : forms::TForm(TFORM1),
      StaticText1(Find<forms::TStaticText>("StaticText1")),
      StaticText2(Find<forms::TStaticText>("StaticText2")),
      StaticText3(Find<forms::TStaticText>("StaticText3")),
      StaticText4(Find<forms::TStaticText>("StaticText4")),
      BitBtn1(Find<forms::TBitBtn>("BitBtn1")),
      Memo1(Find<forms::TMemo>("Memo1")),
      Memo2(Find<forms::TMemo>("Memo2")),
      ListBox1(Find<forms::TListBox>("ListBox1")),
      Button1(Find<forms::TButton>("Button1")) {
  OnCreate = [this](forms::TObject* sender) { FormCreate(sender); };
  BitBtn1->OnClick = [this](forms::TObject* sender) { BitBtn1Click(sender); };
  Button1->OnClick = [this](forms::TObject* sender) { Button1Click(sender); };
}

void TForm1::FormCreate(forms::TObject* /*Sender*/) { qs::ReadUpdateList(ListBox1->Items); }

void TForm1::BitBtn1Click(forms::TObject* /*Sender*/) {
  {
    forms::BusyScope busy;
    qs::RunUpdate(ListBox1->Items);
  }
  BitBtn1->SetVisible(false);
  Button1->SetVisible(true);
}

void TForm1::Button1Click(forms::TObject* /*Sender*/) { forms::Halt(1); }
